// The SDK server serving the shipped keyboards of both families, for clients
// written elsewhere: it prints what it was asked, one line per call, and
// takes commands on standard input.
//
//   sdk_test_server DATA_DIR
//   out: "port N" once listening, then
//        "clients N"
//        "colours C N code:rrggbb ..."      (LED order)
//        "mode C M speed S brightness B direction D colorful F colorindex I colour rrggbb"
//        "saved C M ..."                    (the same fields)
//        "armed"                            (after "notify-on-mode")
//   in:  "notify-on-mode": the next mode choice also changes the device list
//        end of input: stop
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "sdk/platform/sdk_server.h"
#include "sdk/shipped_keyboards.h"

namespace {

using namespace brumkey::sdk;

std::mutex outMutex;

void Line(const std::string& text) {
  std::lock_guard<std::mutex> lock(outMutex);
  std::cout << text << std::endl;
}

std::string Hex(Colour c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return buf;
}

std::string Choice(const ModeChoice& c) {
  return std::to_string(c.controller) + " " + std::to_string(c.lightMode) + " speed " + std::to_string(c.speed) +
         " brightness " + std::to_string(c.brightness) + " direction " + std::to_string(c.direction) +
         " colorful " + std::to_string(c.colorful) + " colorindex " + std::to_string(c.colorindex) + " colour " +
         Hex(c.colour);
}

class PrintingListener : public Listener {
 public:
  Server* server = nullptr;
  std::vector<Controller> controllers;
  std::atomic<bool> notifyOnMode{false};

  void OnDirectColours(int controller, std::vector<KeyColour> colours) override {
    std::string line = "colours " + std::to_string(controller) + " " + std::to_string(colours.size());
    char code[16];
    for (const KeyColour& k : colours) {
      std::snprintf(code, sizeof code, " %x:", k.code);
      line += code + Hex(k.colour);
    }
    Line(line);
  }
  void OnModeChosen(const ModeChoice& choice) override {
    Line("mode " + Choice(choice));
    if (notifyOnMode.exchange(false)) server->SetControllers(controllers);
  }
  void OnModeSaved(const ModeChoice& choice) override { Line("saved " + Choice(choice)); }
  void OnClientCountChanged(int clients) override { Line("clients " + std::to_string(clients)); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: sdk_test_server DATA_DIR\n";
    return 2;
  }
  PrintingListener listener;
  listener.controllers = brumkey::test::ShippedControllers(argv[1]);
  if (listener.controllers.size() != 2) {
    std::cerr << "sdk_test_server: the shipped layouts in " << argv[1] << " could not be read\n";
    return 1;
  }
  ServerOptions options;
  options.port = 0;
  Server server(listener, options);
  listener.server = &server;
  server.SetControllers(listener.controllers);
  std::string error;
  if (!server.Start(&error)) {
    std::cerr << "sdk_test_server: " << error << "\n";
    return 1;
  }
  Line("port " + std::to_string(server.Port()));
  for (std::string command; std::getline(std::cin, command);) {
    if (command == "notify-on-mode") {
      listener.notifyOnMode = true;
      Line("armed");
    }
  }
  server.Stop();
  return 0;
}
