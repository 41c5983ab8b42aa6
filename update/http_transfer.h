#pragma once
// HTTP(S) transfers of the update service: a resource into a string or into
// a file, with the agent, no-cache headers, 10240-byte chunks and progress
// values the program has always used, and a running flag another thread may
// clear to stop a transfer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace brumkey {

// Results of FetchText and DownloadFile.
enum : int {
  kTransferNoHandle = 0,   // no transfer handle could be made
  kTransferFailed = -1,    // not opened, not 2xx, cut short, timed out, or a write failed
  kTransferComplete = 1,
  kTransferStopped = -2,   // the running flag was cleared
};

struct HttpOptions {
  int connectTimeoutMs = 15000;
  // A transfer that receives nothing for this long fails.
  int stallTimeoutMs = 30000;
  // Whole transfers, however steadily a server drips.
  int textTimeoutMs = 60 * 1000;
  int fileTimeoutMs = 30 * 60 * 1000;
  // A version or digest file larger than this is no such file.
  size_t maxTextBytes = 64 * 1024;
  // A package larger than this is refused.
  uint64_t maxFileBytes = uint64_t{512} * 1024 * 1024;
};

constexpr int kTransferChunkBytes = 10240;
constexpr const char* kUpdateAgent = "IIC2.0/PC 5.5.0000";

// Progress message 1690 is posted through this (0-100).
using ProgressPost = std::function<void(int percent)>;

class Downloader {
 public:
  // `closed`, when given, ends every transfer of this downloader for good
  // once set (the program is quitting).
  explicit Downloader(HttpOptions options = {}, const std::atomic<bool>* closed = nullptr)
      : options_(options), closed_(closed) {}
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // Only http and https addresses are fetched, redirects included.
  int FetchText(const std::string& address, std::string& text);
  // Writes the body to `target` (an existing file is replaced). On any
  // result but complete the target is removed. `progress` may be empty.
  int DownloadFile(const std::string& address, const std::string& target,
                   const ProgressPost& progress);

  // Any thread: the transfer in progress stops at its next chunk or tick.
  void Stop() { running_.store(false); }
  bool Running() const { return running_.load(); }
  int LastProgress() const { return lastProgress_; }

 private:
  struct Transfer;
  int Perform(const std::string& address, Transfer& t);
  void Post(const ProgressPost& progress, int p);
  bool Going() const { return running_.load() && !(closed_ && closed_->load()); }

  HttpOptions options_;
  std::atomic<bool> running_{false};
  const std::atomic<bool>* closed_;
  int lastProgress_ = 0;
};

}  // namespace brumkey
