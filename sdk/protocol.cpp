/*
 * Answers one client's requests against a local copy of the controllers. Receive splits bytes into
 * packets with the client's PacketReader and passes each to Handle in order. Handle queues replies
 * in client.out through AppendPacket, updates the copied colours and modes and reports results to
 * the listener. The client's version decides which requests get an answer and the layout of
 * replies and mode requests.
 */
#include "sdk/protocol.h"

#include <algorithm>

namespace brumkey::sdk {
namespace {

void Reply(ClientState& client, uint32_t device, uint32_t id, const std::vector<uint8_t>& body) {
  AppendPacket(client.out, device, id, body);
}

std::vector<uint8_t> U32Body(uint32_t v) {
  Writer w;
  w.U32(v);
  return std::move(w.bytes());
}

// An empty counted list with its data size, as the list requests answer.
std::vector<uint8_t> EmptyList() {
  // The 6 is the whole body: the 4-byte size itself plus the 2-byte count of zero.
  Writer w;
  w.U32(6);
  w.U16(0);
  return std::move(w.bytes());
}

}  // namespace

bool Protocol::Receive(ClientState& client, const uint8_t* data, size_t n, const std::function<void()>& afterEach) {
  std::vector<Packet> packets;
  client.reader.Feed(data, n, packets);
  // Packets before a break in the stream were whole and are answered.
  for (const Packet& p : packets) {
    // A malformed packet stops the batch; packets after it in the same read are not handled.
    if (!Handle(client, p)) return false;
    if (afterEach) afterEach();
  }
  // Also false after a bad magic or an oversized body, even when every handled packet was fine.
  return client.reader.status() == PacketReader::Status::kOk;
}

void Protocol::NotifyDeviceListChanged(ClientState& client) {
  // Clients at version 0 never get the notice; it carries device 0 and an empty body.
  if (client.version >= 1) Reply(client, 0, kDeviceListUpdated, {});
}

bool Protocol::Handle(ClientState& client, const Packet& p) {
  const size_t size = p.body.size();
  // An out-of-range device index is not an error: the requests below answer nothing and change
  // nothing for it.
  const bool known = p.device < controllers_.size();
  switch (p.id) {
    case kRequestControllerCount:
      Reply(client, 0, kRequestControllerCount, U32Body(static_cast<uint32_t>(controllers_.size())));
      return true;
    case kRequestControllerData: {
      if (size != 0 && size != 4) return false;
      uint32_t version = 0;
      if (size == 4) Reader(p.body).U32(version);
      // Example: an unnegotiated client asking for 9 gets layout 5 and keeps 5 as its version; one
      // that negotiated 2 and asks for 5 gets 2.
      version = std::min(version, kProtocolVersion);
      if (client.negotiated)
        version = std::min(version, client.version);
      else
        client.version = version;
      // A client racing a device list change asks again after the notice.
      if (known) Reply(client, p.device, kRequestControllerData, SerializeController(controllers_[p.device], version));
      return true;
    }
    case kRequestProtocolVersion: {
      uint32_t theirs = 0;
      // A body shorter than four bytes fails the read and closes the client; extra bytes are
      // ignored.
      if (!Reader(p.body).U32(theirs)) return false;
      client.version = std::min(theirs, kProtocolVersion);
      client.negotiated = true;
      Reply(client, 0, kRequestProtocolVersion, U32Body(client.version));
      return true;
    }
    case kSetClientName: {
      const auto* s = reinterpret_cast<const char*>(p.body.data());
      // The name ends at the first zero, or is the whole body when it has none.
      client.name.assign(s, std::find(s, s + size, '\0'));
      return true;
    }
    case kRequestProfileList:
      if (client.version >= 2) Reply(client, 0, kRequestProfileList, EmptyList());
      return true;
    case kRequestPluginList:
      if (client.version >= 4) Reply(client, 0, kRequestPluginList, EmptyList());
      return true;
    case kUpdateLeds:
      return UpdateColours(p, 4, false);
    case kUpdateZoneLeds:
      return UpdateColours(p, 4, true);
    case kUpdateSingleLed: {
      Reader r(p.body);
      uint32_t led = 0, colour = 0;
      if (!r.U32(led) || !r.U32(colour)) return false;
      if (!known || led >= controllers_[p.device].colours.size()) return true;
      // Only the low three bytes are kept, the 0x00BBGGRR form of Colour.
      controllers_[p.device].colours[led] = colour & 0xFFFFFF;
      TellColours(p.device);
      return true;
    }
    case kSetCustomMode: {
      if (!known) return true;
      ModeRequest direct;
      direct.index = 0;
      direct.mode = controllers_[p.device].modes.front();
      ModeChoice choice;
      choice.controller = static_cast<int>(p.device);
      if (ApplyModeRequest(controllers_[p.device], direct, choice, kProtocolVersion)) listener_.OnModeChosen(choice);
      return true;
    }
    case kUpdateMode:
      return ModeRequestPacket(client, p, false);
    case kSaveMode:
      return ModeRequestPacket(client, p, true);
    default:
      // Requests of features this server does not offer: read and let go.
      return true;
  }
}

bool Protocol::UpdateColours(const Packet& p, size_t skip, bool zone) {
  Reader r(p.body);
  uint32_t zoneIndex = 0;
  uint16_t n = 0;
  // skip passes over the leading u32 data size; a failed Skip or zone read leaves r failed, so the
  // U16 read below fails too.
  r.Skip(skip);
  if (zone) r.U32(zoneIndex);
  // The count must be backed by four bytes per colour, so the reads in the loop cannot fail.
  if (!r.U16(n) || r.Left() < 4u * n) return false;
  if (p.device >= controllers_.size() || (zone && zoneIndex >= controllers_[p.device].zones.size())) return true;
  std::vector<Colour>& colours = controllers_[p.device].colours;
  // Example: 3 colours for a 10-LED controller set LEDs 0 to 2 and leave the rest; 12 colours set
  // all 10 and the last two are never read.
  const size_t count = std::min<size_t>(n, colours.size());
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = 0;
    r.U32(c);
    colours[i] = c & 0xFFFFFF;
  }
  TellColours(p.device);
  return true;
}

void Protocol::TellColours(size_t controller) {
  const Controller& c = controllers_[controller];
  std::vector<KeyColour> keys(c.leds.size());
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = KeyColour{c.leds[i].value, c.colours[i]};
  listener_.OnDirectColours(static_cast<int>(controller), std::move(keys));
}

bool Protocol::ModeRequestPacket(ClientState& client, const Packet& p, bool save) {
  ModeRequest request;
  // An unparseable request closes the client; one for an unknown controller is ignored.
  if (!ParseModeRequest(p.body, client.version, request)) return false;
  if (p.device >= controllers_.size()) return true;
  Controller& c = controllers_[p.device];
  // A save names a mode by index and is dropped unless that mode exists and carries
  // kModeManualSave.
  if (save && (request.index < 0 || static_cast<size_t>(request.index) >= c.modes.size() ||
               !(c.modes[static_cast<size_t>(request.index)].flags & kModeManualSave)))
    return true;
  ModeChoice choice;
  choice.controller = static_cast<int>(p.device);
  if (!ApplyModeRequest(c, request, choice, client.version)) return true;
  if (save)
    listener_.OnModeSaved(choice);
  else
    listener_.OnModeChosen(choice);
  return true;
}

}  // namespace brumkey::sdk
