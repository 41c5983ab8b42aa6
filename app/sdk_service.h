#pragma once
// The SDK server as a session service: the connected keyboard described as
// a controller, and what clients ask turned into worker commands. Clients
// are heard on the server's thread; everything they change is handed to the
// UI thread through `post`, where the session owns the worker.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/keyboard_layout.h"
#include "app/worker.h"
#include "sdk/platform/sdk_server.h"
#include "sdk/protocol.h"
#include "store/profile_store.h"

namespace brumkey {

// Held by a shared pointer: what the server's thread posts to the UI thread
// finds it gone rather than freed once the user turned the server off.
class SdkService : public sdk::Listener, public std::enable_shared_from_this<SdkService> {
 public:
  struct Hooks {
    std::function<void(std::function<void()>)> post;  // to the UI thread
    std::function<void(int code, CommandArgs args)> queue;
    // A light mode's row: the mode, then its values.
    std::function<void(const LightSetting&)> lightRow;
    // Direct colours started (true) or ended: the stream source changes.
    std::function<void(bool)> directChanged;
    // A client saved a mode in the active profile: the pages reload.
    std::function<void()> modeSaved;
    // A client chose one of the keyboard's modes: the lighting page shows it.
    std::function<void(int mode)> modeShown;
    // The active profile's own lighting back to the keyboard.
    std::function<void()> profileLighting;
    // The keyboard takes the per-key stream (else colours are uploaded);
    // any thread.
    std::function<bool()> streams;
  };

  SdkService(ProfileStore& store, Hooks hooks, sdk::ServerOptions options);
  ~SdkService() override;

  bool Start(std::string* error);
  void Stop();
  uint16_t Port() const { return server_.Port(); }
  int Clients() const { return server_.ClientCount(); }

  // UI thread: the keyboard shown changed or went away.
  void KeyboardChanged(const KeyboardLayout* layout);
  // A client drives the colours key by key.
  bool Driving() const { return driving_.load(); }
  // UI thread: the user took the lights back; a client's next colours
  // drive them again.
  void GiveUp() { driving_ = false; }
  // The stream source of direct colours (worker thread).
  CommandWorker::StreamSource Source();
  // Worker thread, idle: colours wait for an upload (second family).
  bool TakeUpload() { return uploadWanted_.exchange(false); }
  // UI thread: queues the upload of the latest colours.
  void UploadLatest();
  // UI thread: the active profile's light mode to the keyboard.
  void SendProfileLighting() {
    if (hooks_.profileLighting) hooks_.profileLighting();
  }

  // sdk::Listener, on the server thread.
  void OnDirectColours(int controller, std::vector<sdk::KeyColour> colours) override;
  void OnModeChosen(const sdk::ModeChoice& choice) override;
  void OnModeSaved(const sdk::ModeChoice& choice) override;
  void OnClientCountChanged(int clients) override;

 private:
  // UI thread.
  void SetDriving(bool driving);
  void SendMode(const sdk::ModeChoice& choice, bool save);

  ProfileStore& store_;
  Hooks hooks_;
  sdk::Server server_;
  std::atomic<bool> driving_{false};
  std::atomic<bool> uploadWanted_{false};
  // The latest Direct colours, shared with the stream source.
  struct Frame {
    std::mutex mu;
    std::vector<KeyColour> colours;
  };
  std::shared_ptr<Frame> latest_ = std::make_shared<Frame>();
  // Runs `f` on the UI thread while this service still exists.
  void Later(std::function<void(SdkService&)> f);
};

}  // namespace brumkey
