#include "app/window/key_capture_host.h"

#include <map>
#include <string>

#include "kelvo/winapi.h"

namespace brumkey {
namespace {

namespace pf = kelvo::platform;

// Watches the inner capture's descriptor for as long as it runs, and
// serves it on a timer besides, so it knows this loop still runs.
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
        const bool hungUp = revents & (pf::kFdHangup | pf::kFdError);
        // Reading finds out why the connection ended, if it did.
        inner_->Dispatch();
        if (hungUp && inner_->Active()) {
          Stop();
          if (ended_) ended_(CaptureEnd::DisplayGone);
        }
      });
      beat_ = pf::SetTimer(nullptr, 0, kCaptureBeatMs, &LoopKeyCapture::Beat);
      if (beat_) Beating()[beat_] = this;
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
    if (beat_) {
      pf::KillTimer(nullptr, beat_);
      Beating().erase(beat_);
    }
    beat_ = 0;
  }
  // Thread timers carry no data: the running captures by timer id (all on
  // the UI thread).
  static std::map<pf::UINT_PTR, LoopKeyCapture*>& Beating() {
    static std::map<pf::UINT_PTR, LoopKeyCapture*> running;
    return running;
  }
  static void Beat(pf::HWND, pf::UINT, pf::UINT_PTR id, pf::DWORD) {
    auto it = Beating().find(id);
    if (it != Beating().end()) it->second->inner_->Dispatch();
  }

  std::unique_ptr<KeyCapture> inner_;
  std::function<void(CaptureEnd)> ended_;
  unsigned watch_ = 0;
  pf::UINT_PTR beat_ = 0;
};

}  // namespace

std::unique_ptr<KeyCapture> OpenKeyCapture() {
  if (std::string(pf::BackendName()) == "x11") return std::make_unique<LoopKeyCapture>(MakeX11KeyCapture());
  return std::make_unique<ScriptedKeyCapture>();
}

}  // namespace brumkey
