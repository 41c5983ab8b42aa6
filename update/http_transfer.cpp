/*
 * Runs one libcurl transfer per call, either into a caller's string or into a newly created file
 * with progress posts. FetchText and DownloadFile fill a Transfer with the destination and pass it
 * to Perform, which sets up the handle and gives that Transfer to both callbacks. OnData feeds
 * Take, which checks the status and opens the file on the first block, then writes whole chunks.
 * OnTick watches the running flag and stalls, and Perform flushes, closes and maps the outcome to
 * a result code.
 */
#include "update/http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace brumkey {

namespace {

// curl_global_init runs at most once per process, on whichever thread calls first.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHttps(const std::string& address) {
  return address.size() >= 8 && std::equal(address.begin(), address.begin() + 8, "https://",
                                           [](char a, char b) { return (a | 0x20) == b; });
}

}  // namespace

// Per-call state that Perform gives to both callbacks as their user pointer; the public methods
// set either text or target.
struct Downloader::Transfer {
  Downloader* self = nullptr;
  CURL* curl = nullptr;
  // FetchText
  std::string* text = nullptr;
  // DownloadFile
  const std::string* target = nullptr;
  const ProgressPost* progress = nullptr;
  FILE* file = nullptr;

  // opened makes Open run once. failed records a refusal made inside a callback, which curl sees
  // only as an aborted transfer.
  bool opened = false;
  bool failed = false;
  uint64_t bytes = 0;
  // Received bytes not yet written; only whole chunks leave here until Perform flushes the rest.
  std::string chunk;
  int64_t chunks = 0;
  // Example: a 1,024,000-byte body gives perProgress 100.
  int64_t perProgress = 0;  // N: content length / chunk size
  curl_off_t lastReceived = -1;
  std::chrono::steady_clock::time_point lastChange = std::chrono::steady_clock::now();

  bool StatusOk() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code >= 200 && code <= 299;
  }

  // The response headers are in: judge the status, create the target.
  bool Open() {
    opened = true;
    if (!StatusOk()) return false;
    if (!target) return true;
    self->Post(*progress, 8);
    // The old file must go first, because the "x" mode fails when the name exists.
    std::remove(target->c_str());
    // "x": never through a file or link that appeared meanwhile.
    file = std::fopen(target->c_str(), "wbx");
    if (!file) return false;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // With no known length this stays 0, and nothing is posted between 10 and the final 100.
    perProgress = length > 0 ? length / kTransferChunkBytes : 0;
    self->Post(*progress, 10);
    return true;
  }

  bool WriteChunk(size_t n) {
    if (std::fwrite(chunk.data(), 1, n, file) != n) return false;
    chunk.erase(0, n);
    ++chunks;
    if (perProgress != 0) {
      // Maps chunks onto 10..100, so with perProgress 100 the 50th chunk gives 90*50/100+10 = 55.
      // A last partial chunk can pass 100, hence the clamp.
      const int64_t p = 90 * chunks / perProgress + 10;
      self->Post(*progress, static_cast<int>(std::clamp<int64_t>(p, 0, 100)));
    }
    return true;
  }

  size_t Take(const char* data, size_t len) {
    // Returning 0 aborts the transfer but leaves failed false, so Perform reports a stop.
    if (!self->Going()) return 0;
    if (!opened && !Open()) return Fail();
    bytes += len;
    if (text) {
      // Checked before appending, so text never grows beyond maxTextBytes.
      if (text->size() + len > self->options_.maxTextBytes) return Fail();
      text->append(data, len);
      return len;
    }
    if (bytes > self->options_.maxFileBytes) return Fail();
    chunk.append(data, len);
    // Example: with 25,000 bytes buffered, two 10,240-byte chunks are written and 4,520 wait.
    while (chunk.size() >= static_cast<size_t>(kTransferChunkBytes)) {
      if (!WriteChunk(kTransferChunkBytes)) return Fail();
    }
    return len;
  }

  size_t Fail() {
    failed = true;
    return 0;  // anything but the length given ends the transfer
  }

  static size_t OnData(char* data, size_t size, size_t count, void* user) {
    return static_cast<Transfer*>(user)->Take(data, size * count);
  }
  // Called several times a second, data or not: the stop and stall checks.
  static int OnTick(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    Transfer& t = *static_cast<Transfer*>(user);
    if (!t.self->Going()) return 1;
    const auto clock = std::chrono::steady_clock::now();
    // Any change in the received total restarts the stall clock. Once no change has been seen for
    // stallTimeoutMs, the transfer is marked failed and aborted.
    if (now != t.lastReceived) {
      t.lastReceived = now;
      t.lastChange = clock;
    } else if (clock - t.lastChange > std::chrono::milliseconds(t.self->options_.stallTimeoutMs)) {
      t.failed = true;
      return 1;
    }
    return 0;
  }
};

void Downloader::Post(const ProgressPost& progress, int p) {
  // Repeated values are dropped, and lastProgress_ carries over between transfers of this
  // downloader.
  if (!progress || p == lastProgress_) return;
  lastProgress_ = p;
  progress(p);
}

int Downloader::Perform(const std::string& address, Transfer& t) {
  GlobalInit();
  running_.store(true);
  if (t.progress) Post(*t.progress, 0);  // only when something else was last
  if (!Going()) {
    running_.store(false);
    return kTransferStopped;
  }
  CURL* curl = curl_easy_init();
  if (!curl) return kTransferNoHandle;
  t.self = this;
  t.curl = curl;
  if (t.progress) Post(*t.progress, 2);

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept: */*");
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Never from https down to plain http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(address) ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUpdateAgent);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kTransferChunkBytes));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(t.text ? options_.textTimeoutMs : options_.fileTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(t.text ? options_.maxTextBytes : options_.maxFileBytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::OnTick);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // libcurl's progress callback is off by default, and without it OnTick would never run.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(curl);
  bool ok = rc == CURLE_OK && !t.failed;
  if (ok && !t.opened) ok = t.Open();  // an empty body
  // Writes the tail shorter than a chunk that Take kept buffered.
  if (ok && t.file && !t.chunk.empty()) ok = t.WriteChunk(t.chunk.size());
  if (ok) ok = t.StatusOk();
  // fclose can report buffered data that failed to reach the disk.
  if (t.file && std::fclose(t.file) != 0) ok = false;
  t.file = nullptr;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // A stop outranks both success and failure.
  const bool stopped = !Going();
  running_.store(false);
  if (stopped) return kTransferStopped;
  return ok ? kTransferComplete : kTransferFailed;
}

int Downloader::FetchText(const std::string& address, std::string& text) {
  text.clear();
  Transfer t;
  t.text = &text;
  const int r = Perform(address, t);
  // Partial text is never handed back.
  if (r != kTransferComplete) text.clear();
  return r;
}

int Downloader::DownloadFile(const std::string& address, const std::string& target,
                             const ProgressPost& progress) {
  Transfer t;
  t.target = &target;
  t.progress = &progress;
  const int r = Perform(address, t);
  if (r == kTransferComplete || r == kTransferStopped) Post(progress, 100);
  // Also runs for kTransferNoHandle.
  if (r != kTransferComplete) std::remove(target.c_str());
  return r;
}

}  // namespace brumkey
