#pragma once
// The four update flows run by the command worker: software check (12),
// firmware tool check (13), software install (14) and firmware tool install
// (15). The checks only tell; installs run when the user asked for them. A
// package is started only after a complete download whose SHA-256 matches
// the digest published beside it, whose Ed25519 signature verifies with the
// key built into the program, and a clean extraction; the program quits only
// when that start succeeded.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "update/http_transfer.h"
#include "update/zip_extract.h"

namespace brumkey {

enum class UpdateTarget { Software, Firmware };

struct UpdateConfig {
  std::string localVersion;     // config.xml software/version
  std::string softwareAddress;  // config.xml upgrade/url, ends with '/'
  std::string firmwareAddress;  // the current layout's firmware/url
  std::string tempFolder;       // <data root>/temp/
  // The running executable's folder: under /usr the package manager owns
  // the program and the software is not replaced from here.
  std::string programFolder;
  // Raw Ed25519 public key packages must be signed with (the built-in one).
  std::string publicKey;
  HttpOptions http;
  ExtractLimits limits;
};

// What the flows need from the program.
class UpdateHost {
 public:
  virtual ~UpdateHost() = default;
  // Progress message 1690 of a package download (0-100).
  virtual void PostProgress(int /*percent*/) {}
  virtual void SetUpgradeStatus(UpdateTarget, int /*status*/) {}
  // The normal quit path (tray icon removed, store closed); called on the
  // worker thread once the new program has started.
  virtual void Quit() = 0;
};

struct VersionCheck {
  int fetchResult = kTransferNoHandle;
  bool accepted = false;   // the file held a version text
  std::string remote;      // the version, when accepted
  int compare = 0;         // CompareVersions(local, remote) (software)
  bool newer = false;
};

enum class InstallStep {
  NoVersion,         // no remote version is known
  FolderRefused,     // the temporary folder is missing, not ours or writable by others
  PackageManaged,    // the program lives under /usr: its package manager updates it
  DigestUnavailable, // "<package>.sha256" could not be fetched or read
  SignatureMissing,  // "<package>.sig" could not be fetched or holds no signature
  DownloadFailed,
  DigestMismatch,    // the package is not the one published; never unpacked
  SignatureInvalid,  // not signed with the built-in key; never unpacked
  ExtractFailed,     // an entry was refused or did not pass its CRC
  ProgramMissing,    // the package did not hold the expected program
  StartFailed,
  Started,
};

struct InstallOutcome {
  InstallStep step = InstallStep::NoVersion;
  int downloadResult = kTransferNoHandle;
  ExtractResult extract;
  std::string package;  // address of the zip
  std::string program;  // path of the started program
};

const char* InstallStepName(InstallStep step);

class UpdateService {
 public:
  UpdateService(UpdateConfig config, UpdateHost& host);
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // The layout changes with the model (UI thread).
  void SetFirmwareAddress(const std::string& address);

  // Fetch and compare only.
  VersionCheck CheckSoftwareVersion();
  // Firmware: `versionRead` false (the keyboard did not say) compares nothing.
  VersionCheck CheckFirmwareVersion(bool versionRead, uint16_t keyboardVersion);

  // Command 12: status 1 when the software is really newer. Nothing is
  // downloaded: installing waits for the user (command 14).
  VersionCheck SoftwareCheck();
  // Command 13: status 1 when the tool is newer; fetching it waits for the
  // user (command 15).
  VersionCheck FirmwareCheck(bool versionRead, uint16_t keyboardVersion);
  // Commands 14 and 15, only on the user's word.
  InstallOutcome Install(UpdateTarget target);

  // The software is replaced by the package manager, not by this service.
  bool PackageManaged() const;

  // Any thread: stops the package transfer in progress.
  void Stop() { downloader_.Stop(); }
  // Any thread: ends every transfer now and later, so a worker waiting on
  // the network can be joined at once.
  void Close() { closed_.store(true); }

  int UpgradeStatus(UpdateTarget target) const;
  std::string RemoteVersion(UpdateTarget target) const;
  const UpdateConfig& Config() const { return config_; }

 private:
  void SetStatus(UpdateTarget target, int status);

  UpdateConfig config_;
  UpdateHost& host_;
  std::atomic<bool> closed_{false};
  Downloader downloader_;
  mutable std::mutex mu_;
  std::string firmwareAddress_;
  std::string remoteSoftware_, remoteFirmware_;
  int softwareStatus_ = 0, firmwareStatus_ = 0;
};

}  // namespace brumkey
