/*
 * Runs the update checks and installs. A check fetches a "version" file with a short-lived
 * Downloader, validates it with ParseVersionText, stores it under the mutex and compares it with
 * the local version; only SoftwareCheck and FirmwareCheck raise the host's status. Install works
 * from the stored remote version, so a check must have accepted one first. It then fetches the
 * digest and signature, downloads the zip, verifies both, extracts into a private temporary folder
 * and starts the program, stopping at the first failing step and naming it in InstallOutcome. The
 * mutex guards the address, versions and statuses shared between threads, and network work runs
 * outside it.
 */
#include "update/update_service.h"

#include <filesystem>
#include <system_error>

#include "update/platform/program_start.h"
#include "update/sha256.h"
#include "update/signature.h"
#include "update/version.h"

namespace brumkey {

namespace fs = std::filesystem;

// Stable text names for the steps; the empty string after the switch is reached only for a value
// outside the enumeration.
const char* InstallStepName(InstallStep step) {
  switch (step) {
    case InstallStep::NoVersion: return "no-version";
    case InstallStep::FolderRefused: return "folder-refused";
    case InstallStep::PackageManaged: return "package-managed";
    case InstallStep::DigestUnavailable: return "digest-unavailable";
    case InstallStep::SignatureMissing: return "signature-missing";
    case InstallStep::DownloadFailed: return "download-failed";
    case InstallStep::DigestMismatch: return "digest-mismatch";
    case InstallStep::SignatureInvalid: return "signature-invalid";
    case InstallStep::ExtractFailed: return "extract-failed";
    case InstallStep::ProgramMissing: return "program-missing";
    case InstallStep::StartFailed: return "start-failed";
    case InstallStep::Started: return "started";
  }
  return "";
}

// downloader_ reads config_.http after config_ has been moved in, which relies on config_ and
// closed_ being declared before downloader_; sharing closed_ lets Close end its transfers too.
UpdateService::UpdateService(UpdateConfig config, UpdateHost& host)
    : config_(std::move(config)), host_(host), downloader_(config_.http, &closed_),
      firmwareAddress_(config_.firmwareAddress) {}

void UpdateService::SetFirmwareAddress(const std::string& address) {
  std::lock_guard lock(mu_);
  firmwareAddress_ = address;
}

int UpdateService::UpgradeStatus(UpdateTarget target) const {
  std::lock_guard lock(mu_);
  return target == UpdateTarget::Software ? softwareStatus_ : firmwareStatus_;
}

std::string UpdateService::RemoteVersion(UpdateTarget target) const {
  std::lock_guard lock(mu_);
  return target == UpdateTarget::Software ? remoteSoftware_ : remoteFirmware_;
}

void UpdateService::SetStatus(UpdateTarget target, int status) {
  {
    std::lock_guard lock(mu_);
    (target == UpdateTarget::Software ? softwareStatus_ : firmwareStatus_) = status;
  }
  // The host is told after the lock is released, so a host callback that reads UpgradeStatus does
  // not deadlock on the non-recursive mutex.
  host_.SetUpgradeStatus(target, status);
}

namespace {

// The version file of a base address, fetched by a short-lived downloader.
VersionCheck FetchVersion(const std::string& base, const HttpOptions& http,
                          const std::atomic<bool>* closed) {
  VersionCheck c;
  // An empty base address counts as a failed transfer, and the network is not touched.
  if (base.empty()) {
    c.fetchResult = kTransferFailed;
    return c;
  }
  // A separate Downloader leaves downloader_ to package transfers, so Stop does not cut a version
  // fetch, while the shared closed flag still ends it.
  Downloader d(http, closed);
  std::string text;
  c.fetchResult = d.FetchText(base + "version", text);
  if (c.fetchResult != kTransferComplete) return c;
  if (std::optional<std::string> v = ParseVersionText(text)) {
    c.accepted = true;
    c.remote = *v;
  }
  return c;
}

}  // namespace

VersionCheck UpdateService::CheckSoftwareVersion() {
  VersionCheck c = FetchVersion(config_.softwareAddress, config_.http, &closed_);
  if (!c.accepted) return c;
  {
    std::lock_guard lock(mu_);
    remoteSoftware_ = c.remote;
  }
  c.compare = CompareVersions(config_.localVersion, c.remote);
  c.newer = IsRemoteNewer(config_.localVersion, c.remote);
  return c;
}

VersionCheck UpdateService::CheckFirmwareVersion(bool versionRead, uint16_t keyboardVersion) {
  std::string base;
  {
    std::lock_guard lock(mu_);
    // Clearing the version first means a failed check leaves Install with no firmware version,
    // rather than one fetched from an earlier address.
    remoteFirmware_.clear();
    base = firmwareAddress_;
  }
  VersionCheck c = FetchVersion(base, config_.http, &closed_);
  if (!c.accepted) return c;
  {
    std::lock_guard lock(mu_);
    remoteFirmware_ = c.remote;
  }
  // Without a version from the keyboard, compare stays 0 and newer stays false, so FirmwareCheck
  // never raises the status.
  if (versionRead) {
    // Example: keyboard version 0x0210 reads as 210 and the remote text "211" reads as 211, which
    // gives compare 1 and newer true.
    const int local = FirmwareVersionNumber(keyboardVersion);
    const int remote = FirmwareTextNumber(c.remote);
    c.compare = remote > local ? 1 : remote < local ? -1 : 0;
    c.newer = local < remote;
  }
  return c;
}

VersionCheck UpdateService::SoftwareCheck() {
  VersionCheck c = CheckSoftwareVersion();
  // The status is only ever raised here; an equal or older remote leaves any earlier status as it
  // was.
  if (c.newer) SetStatus(UpdateTarget::Software, 1);
  return c;
}

VersionCheck UpdateService::FirmwareCheck(bool versionRead, uint16_t keyboardVersion) {
  VersionCheck c = CheckFirmwareVersion(versionRead, keyboardVersion);
  if (c.newer) SetStatus(UpdateTarget::Firmware, 1);
  return c;
}

bool UpdateService::PackageManaged() const {
  if (config_.programFolder.empty()) return false;
  // lexically_normal folds "." and ".." first, so "/opt/../usr/bin" counts as under /usr. The
  // first component is the root "/", and the one after it must be exactly "usr". Relative folders
  // never match.
  const fs::path folder = fs::path(config_.programFolder).lexically_normal();
  auto part = folder.begin();
  return folder.is_absolute() && ++part != folder.end() && *part == "usr";
}

InstallOutcome UpdateService::Install(UpdateTarget target) {
  InstallOutcome o;
  std::string version, base;
  {
    std::lock_guard lock(mu_);
    const bool software = target == UpdateTarget::Software;
    version = software ? remoteSoftware_ : remoteFirmware_;
    base = software ? config_.softwareAddress : firmwareAddress_;
  }
  // Only a version text ever names the files: digits and dots.
  if (!ParseVersionText(version) || base.empty()) return o;
  // Files under /usr belong to the package manager; the firmware tool is a
  // program of its own and replaces nothing.
  if (target == UpdateTarget::Software && PackageManaged()) {
    o.step = InstallStep::PackageManaged;
    return o;
  }
  // Example: software version 1.2.3 gives the program Keyboard-Software-1.2.3 and the package
  // Keyboard-Software-1.2.3.zip.
  const std::string program =
      (target == UpdateTarget::Software ? "Keyboard-Software-" : "FirmwareUpdateTool-") + version;
  const std::string package = program + ".zip";
  o.package = base + "//" + package;

  std::error_code ec;
  const fs::path temp(config_.tempFolder);
  // A creation error is ignored here; the privacy check that follows decides whether the folder
  // can be used.
  if (!config_.tempFolder.empty()) fs::create_directories(temp, ec);
  // What is unpacked here is started: nobody else may have put it there.
  if (config_.tempFolder.empty() || !os::IsPrivateFolder(temp.string())) {
    o.step = InstallStep::FolderRefused;
    return o;
  }
  const fs::path zipPath = temp / package;
  const fs::path programPath = temp / program;
  // A zip left over from an earlier run is removed before the download writes the path.
  fs::remove(zipPath, ec);

  std::string digestText;
  const int digestResult = downloader_.FetchText(o.package + ".sha256", digestText);
  // A failed fetch and an unparsable digest both end as DigestUnavailable; nothing has been
  // downloaded yet.
  const std::optional<std::string> expected =
      digestResult == kTransferComplete ? ParseSha256Text(digestText) : std::nullopt;
  if (!expected) {
    o.step = InstallStep::DigestUnavailable;
    return o;
  }
  // The digest comes from the same server as the package and proves only
  // that the download is whole; the signature proves who made it.
  std::string signatureText;
  const int signatureResult = downloader_.FetchText(o.package + ".sig", signatureText);
  const std::optional<std::string> signature =
      signatureResult == kTransferComplete ? ParseHexBytes(signatureText, kUpdateSignatureBytes) : std::nullopt;
  if (!signature) {
    o.step = InstallStep::SignatureMissing;
    return o;
  }

  o.downloadResult = downloader_.DownloadFile(o.package, zipPath.string(),
                                              [this](int p) { host_.PostProgress(p); });
  if (o.downloadResult != kTransferComplete) {
    o.step = InstallStep::DownloadFailed;
    return o;
  }
  // Sha256FileHex gives nothing for an unreadable file, and nothing compares unequal to the
  // expected digest, so an unreadable zip counts as a mismatch.
  if (Sha256FileHex(zipPath.string()) != expected) {
    fs::remove(zipPath, ec);
    o.step = InstallStep::DigestMismatch;
    return o;
  }
  // The file is read a second time for the signature; any result other than Valid, including
  // Unreadable, removes the zip before it can be unpacked.
  if (VerifyFileSignature(zipPath.string(), *signature, config_.publicKey) != SignatureCheck::Valid) {
    fs::remove(zipPath, ec);
    o.step = InstallStep::SignatureInvalid;
    return o;
  }

  // Removing an older program of the same name first means the check after extraction can only
  // find a file this archive wrote.
  fs::remove(programPath, ec);
  o.extract = ExtractZip(zipPath.string(), temp.string(), config_.limits);
  if (!o.extract.Clean()) {
    // A partial extraction is not trusted, so the program path is removed even if that file itself
    // was written.
    fs::remove(programPath, ec);
    o.step = InstallStep::ExtractFailed;
    return o;
  }
  fs::remove(zipPath, ec);

  // symlink_status does not follow links, so a link or folder with the program's name counts as
  // missing.
  if (fs::symlink_status(programPath, ec).type() != fs::file_type::regular) {
    o.step = InstallStep::ProgramMissing;
    return o;
  }
  o.program = programPath.string();
  // The archive's mode bits are not applied, so the file must be made executable before it can be
  // started.
  if (!os::MakeOwnerExecutable(o.program) || !os::StartProgram(o.program)) {
    o.step = InstallStep::StartFailed;
    return o;
  }
  o.step = InstallStep::Started;
  // Quit is called only after a successful start, and the outcome is still returned to the caller.
  host_.Quit();
  return o;
}

}  // namespace brumkey
