#pragma once
// Firmware of a simulated keyboard that understands the command protocol:
// it decodes what the host sends into keyboard state and answers the
// slot-table and firmware-version reads from that state.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/sim/simulated_keyboard.h"

namespace brumkey {

struct FirmwareMacroEvent {
  uint8_t usage = 0;
  bool release = false;
  int delayMs = 0;  // first family: exact; second family: decoded delay byte
  bool operator==(const FirmwareMacroEvent&) const = default;
};

struct FirmwareMacroSlot {
  uint8_t owner = 0;      // second family: owning key code (0 = free)
  int playCount = 0;
  int rowCount = 0;       // first family: the block's row count
  int declaredBytes = 0;  // first family: sum of the chunks' length bytes
  std::vector<FirmwareMacroEvent> events;
};

struct FirmwareLight {
  int mode = 0;          // as the keyboard numbers it (second family: byte + 1)
  int params = 0;        // first family: packed byte of 0x89
  int red = 0, green = 0, blue = 0;
  int brightness = 0;
  int speed = 0;         // raw byte as received
  int direction = 0;
  int colorindex = 0;
  int customSlot = 0;
  int commands = 0;      // light commands taken
};

struct FirmwareState {
  int family = 0;
  int resets = 0;
  int errors = 0;
  std::string lastError;
  // First family.
  std::array<uint8_t, 360> keyTable{};
  // Key table downloads begun (a chunk at offset 0): one per key map sent.
  int keyTableWrites = 0;
  std::map<int, FirmwareMacroSlot> firstMacros;  // slot (from 0) -> contents
  std::array<uint8_t, 600> customColours{};
  std::array<uint8_t, 600> streamFrame{};
  int streamChunks = 0;
  bool streamStarted = false;
  // Second family.
  std::array<FirmwareMacroSlot, 14> macroSlots{};          // 1-13
  std::array<std::pair<uint8_t, uint8_t>, 11> comboSlots{};  // 1-10: (key, usage)
  // The last music level report (effect, colour, value) and how many came.
  int musicEffect = -1;
  int musicColour = -1;
  int musicLevel = -1;
  int musicReports = 0;
  // Both.
  FirmwareLight light;
  uint16_t firmwareVersion = 0;
};

class ProtocolFirmware final : public KeyboardFirmware {
 public:
  // Receiver: the keyboard hangs off a wireless receiver (modes 1, 2).
  ProtocolFirmware(int deviceType, bool receiver);

  void OnReport(SimReportKind kind, int interfaceNumber, const uint8_t* data, size_t len) override;
  // Keeps the key map, macros, light and colours (stored in the keyboard);
  // forgets the stream start and any block or reset in progress.
  void OnPowerLoss() override;

  // Keeps what is stored in the keyboard in the file at `path` between runs
  // (and between processes simulating the same model): read now and again
  // whenever another process changed it, written whole after a command that
  // changed it. A missing file is a new keyboard; an unusable one too, and
  // stderr says so once.
  void KeepStateIn(const std::string& path);

  // Takes up what another process wrote to the state file since.
  void RefreshFromStateFile() {
    if (!statePath_.empty()) LoadStateFile(false);
  }

  const FirmwareState& State() const { return s_; }
  void SetFirmwareVersion(uint16_t v) { s_.firmwareVersion = v; }

 private:
  void HandleReport(SimReportKind kind, int interfaceNumber, const uint8_t* data, size_t len);
  void ApplyLight(const uint8_t* settings);
  void Error(const std::string& what);
  void OnOutput(int interfaceNumber, const uint8_t* d, size_t len);
  void OnFeature(const uint8_t* d, size_t len);
  void OnReceiver(const uint8_t* d);
  void FirstFamilyMacroChunk(const uint8_t* d);
  void FinishSecondFamilyBlock();
  void FactoryReset();

  void LoadStateFile(bool atStart);
  void SaveStateFile();

  FirmwareState s_;
  bool receiver_ = false;
  // The state file; the stored state as it was last read or written; the
  // file's bytes then (when they differ, another process wrote it).
  std::string statePath_;
  std::string stateSaved_;
  std::string stateFileText_;
  bool stateComplained_ = false;
  // First-family macro reassembly, per slot.
  std::map<int, std::vector<uint8_t>> firstBlocks_;
  // Second-family 0xF1 block in progress.
  std::vector<uint8_t> block_;
  bool blockOpen_ = false;
  bool receiverResetArmed_ = false;
};

// Installs a protocol firmware model on `keyboard` (by its type and mode);
// with a `statePath` it keeps its stored state there (KeepStateIn).
void InstallProtocolFirmware(SimulatedKeyboard& keyboard, uint16_t firmwareVersion = 0x0105,
                             const std::string& statePath = {});

// What a keyboard keeps in its own memory (key table, macro and combination
// slots, light settings, custom colours) as the text of a state file.
std::string EncodeStoredState(const FirmwareState& s);
// Reads a state file's text for a keyboard of `family` into `out`'s stored
// part. False with `why` when it is not one whole file of this version and
// family; `out` is then untouched.
bool DecodeStoredState(std::string_view text, int family, FirmwareState* out, std::string* why);
// A copy of the decoded state (with what its state file holds now); family 0
// when no protocol firmware runs.
FirmwareState ReadFirmwareState(SimulatedKeyboard& keyboard);
void SetSimFirmwareVersion(SimulatedKeyboard& keyboard, uint16_t version);
// Readable dump of the state, for the command line's --state.
std::string DescribeFirmwareState(const FirmwareState& s);

}  // namespace brumkey
