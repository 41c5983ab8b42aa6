#pragma once
// The real transport: hidapi over hidraw. hid_init runs at construction,
// hid_exit at destruction.
#include <map>
#include <mutex>
#include <string>

#include "device/hid_transport.h"

namespace brumkey {

class HidapiTransport final : public HidTransport {
 public:
  HidapiTransport();
  ~HidapiTransport() override;
  HidapiTransport(const HidapiTransport&) = delete;
  HidapiTransport& operator=(const HidapiTransport&) = delete;

  bool Initialised() const { return ok_; }

  std::vector<HidDeviceInfo> Enumerate() override;
  HidHandle* Open(const std::string& path) override;
  void Close(HidHandle* h) override;
  int Write(HidHandle* h, const uint8_t* data, size_t len) override;
  int SendFeature(HidHandle* h, const uint8_t* data, size_t len) override;
  int GetFeature(HidHandle* h, uint8_t* data, size_t len) override;
  std::wstring Error(HidHandle* h) override;
  bool Disconnected(HidHandle* h) override;
  // Through libudev, so devices hidapi cannot open or list are seen too.
  std::vector<AccessFacts> ProbeAccess(
      const std::vector<std::pair<uint16_t, uint16_t>>& ids) override;

 private:
  bool ok_ = false;
  std::mutex mu_;
  std::map<HidHandle*, std::string> paths_;  // node of each open handle
};

}  // namespace brumkey
