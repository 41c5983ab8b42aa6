#pragma once
// A command worker over the simulated keyboard and a real profile store,
// driven one cycle at a time from the test's thread.
#include "app/worker.h"
#include "protocol_fixture.h"
#include "worker_host.h"

namespace brumkey::testing {

inline WorkerModel Model(int type) {
  WorkerModel m;
  m.deviceType = type;
  m.pageFlags = 0x07;
  for (int code = 4; code <= 0x65; ++code) {
    m.keyIndexByCode[code] = code - 4;
    m.lightIndexByCode[code] = code - 4;
  }
  return m;
}

struct WorkerRig {
  ProtocolRig rig;
  RecordingWorkerHost host;
  CommandWorker worker;
  WorkerRig(int type, int mode, bool plugged = true)
      : rig(type, mode), worker(rig.link(), rig.clock(), rig.store, host, rig.sim.config.modes, type) {
    if (!plugged) rig.sim.bus.Unplug(rig.kb);
    worker.SetModel(Model(type));
    worker.SetProfile(1);
  }
  // Queues `code`, runs one cycle and lets the UI take what was posted.
  void Run(int code) {
    worker.QueueCommand(code);
    worker.RunOnce();
    host.DrainUi();
  }
};

}  // namespace brumkey::testing
