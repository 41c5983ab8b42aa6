#include "app/window/key_capture_host.h"

#include <string>

#include "kelvo/winapi.h"

namespace brumkey {
namespace {

namespace pf = kelvo::platform;

// Watches the inner capture's descriptor for as long as it runs.
class LoopKeyCapture final : public KeyCapture {
 public:
  explicit LoopKeyCapture(std::unique_ptr<KeyCapture> inner) : inner_(std::move(inner)) {}
  ~LoopKeyCapture() override { Stop(); }

  bool Start(Callbacks callbacks) override {
    Stop();
    // The grab may end from inside Dispatch: stop watching first.
    ended_ = callbacks.ended;
    callbacks.ended = [this](CaptureEnd why) {
      Unwatch();
      if (ended_) ended_(why);
    };
    if (!inner_->Start(std::move(callbacks))) return false;
    if (const int fd = inner_->Fd(); fd >= 0) {
      watch_ = pf::WatchFd(fd, pf::kFdReadable, [this](int, short revents) {
        if (revents & (pf::kFdHangup | pf::kFdError)) {
          // The display went away under the grab.
          Stop();
          if (ended_) ended_(CaptureEnd::DisplayGone);
          return;
        }
        inner_->Dispatch();
      });
    }
    // Events already read while the grab was set up.
    inner_->Dispatch();
    return true;
  }
  void Stop() override {
    Unwatch();
    inner_->Stop();
  }
  bool Active() const override { return inner_->Active(); }
  int Fd() const override { return inner_->Fd(); }
  void Dispatch() override { inner_->Dispatch(); }
  std::string Error() const override { return inner_->Error(); }

 private:
  void Unwatch() {
    if (watch_) pf::UnwatchFd(watch_);
    watch_ = 0;
  }
  std::unique_ptr<KeyCapture> inner_;
  std::function<void(CaptureEnd)> ended_;
  unsigned watch_ = 0;
};

}  // namespace

std::unique_ptr<KeyCapture> OpenKeyCapture() {
  if (std::string(pf::BackendName()) == "x11") return std::make_unique<LoopKeyCapture>(MakeX11KeyCapture());
  return std::make_unique<ScriptedKeyCapture>();
}

}  // namespace brumkey
