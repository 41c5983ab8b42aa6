// Profile store operations against a raw sqlite3 prepared-statement loop
// doing the same rows on an identical file in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>

#include "keys/exchange_files.h"
#include "store/profile_store.h"

namespace {

namespace fs = std::filesystem;
using brumkey::KeyFunction;
using brumkey::KeyLight;
using brumkey::ProfileStore;

constexpr int kKeys = 104;

// Each fixture owns a fresh directory holding the store's database and a raw sqlite3 file built
// from the same schema statements, so both sides write tables of the same shape. The destructor
// removes all of it.
struct Fixture {
  Fixture() {
    std::random_device rd;
    // The random_device number keeps concurrent fixtures from sharing a directory.
    dir = fs::temp_directory_path() / ("brumkey-bench-" + std::to_string(rd()));
    fs::create_directories(dir / "db");
    // The root is the directory as a wide string with a trailing slash, the form passed to Open
    // here.
    root = dir.wstring() + L"/";
    store.Open(root, L"Bench");
    sqlite3_open_v2((dir / "db" / "Raw_data_v1.db").c_str(), &raw,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // The raw file runs in WAL mode with synchronous NORMAL, which sets how often commits sync to
    // disk.
    sqlite3_exec(raw, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
    for (const std::string& s : ProfileStore::SchemaStatements()) sqlite3_exec(raw, s.c_str(), nullptr, nullptr, nullptr);
  }
  // The raw connection is closed before the store. The error_code form of remove_all keeps a
  // failed removal from throwing out of the destructor.
  ~Fixture() {
    sqlite3_close(raw);
    store.Close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::wstring root;
  ProfileStore store;
  sqlite3* raw = nullptr;
};

std::vector<KeyLight> Colours() {
  std::vector<KeyLight> lights;
  // Builds 104 lights with key codes 4 to 107 and a colour of 0x102030 times the index; index 2,
  // for example, gives 0x204060.
  for (int i = 0; i < kKeys; ++i) lights.push_back({0, 1, brumkey::kCustomLightMode, 4 + i, 0x102030 * i});
  return lights;
}

void BM_SaveColours_RawBaseline(benchmark::State& state) {
  Fixture f;
  auto lights = Colours();
  for (auto _ : state) {
    // Each iteration is one transaction: a delete, then 104 inserts through one prepared statement
    // that is bound, stepped and reset per row, so the SQL is parsed once per iteration.
    sqlite3_exec(f.raw, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(f.raw, "DELETE FROM t_key_light_data WHERE light_id = 128", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(f.raw, "INSERT INTO t_key_light_data(profile, light_id, key_code, key_rgb) VALUES (?, ?, ?, ?);",
                       -1, &st, nullptr);
    for (const KeyLight& k : lights) {
      sqlite3_bind_int(st, 1, k.profile);
      sqlite3_bind_int(st, 2, k.light_id);
      sqlite3_bind_int(st, 3, k.key_code);
      sqlite3_bind_int(st, 4, k.key_rgb);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(f.raw, "COMMIT", nullptr, nullptr, nullptr);
  }
  // Items are rows, so the reported rate is rows per second.
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_SaveColours_RawBaseline);

void BM_SaveColours_ReplaceCustomKeyLights(benchmark::State& state) {
  Fixture f;
  auto lights = Colours();
  // DoNotOptimize keeps the returned value in use, so the call cannot be dropped.
  for (auto _ : state) benchmark::DoNotOptimize(f.store.ReplaceCustomKeyLights(lights));
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_SaveColours_ReplaceCustomKeyLights);

void BM_SaveColours_DeleteThenAddKeyLights(benchmark::State& state) {
  Fixture f;
  auto lights = Colours();
  for (auto _ : state) {
    // The two-step save deletes the custom lights and then adds them again, for comparison with
    // the single replace call above.
    f.store.DeleteCustomKeyLights();
    benchmark::DoNotOptimize(f.store.AddKeyLights(lights));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_SaveColours_DeleteThenAddKeyLights);

// Writes the same 104 key functions, with key codes 4 to 107 and macro values 5 to 108, once
// through the store and once as raw SQL, so both load benchmarks read equal rows.
void FillKeys(Fixture& f) {
  // The raw inserts share one transaction; the store calls made between them go to the store's own
  // database.
  sqlite3_exec(f.raw, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < kKeys; ++i) {
    KeyFunction k;
    k.profile = 1;
    k.key_code = 4 + i;
    k.macro_type = 2;
    k.macro_value = 5 + i;
    k.layout_desc = L"Layout";
    k.macro_desc = L"Key description";
    f.store.SaveKeyFunction(k);
    std::string sql = "INSERT INTO t_key_macro_data(profile, fn_layer, key_code, layout_value, layout_desc, "
                      "macro_type, macro_value, macro_value2, macro_value3, macro_desc) VALUES (1, 0, " +
                      std::to_string(4 + i) + ", 0, 'Layout', 2, " + std::to_string(5 + i) +
                      ", 0, 0, 'Key description')";
    sqlite3_exec(f.raw, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(f.raw, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_LoadKeyFunctions_RawBaseline(benchmark::State& state) {
  Fixture f;
  FillKeys(f);
  for (auto _ : state) {
    std::vector<KeyFunction> out;
    sqlite3_stmt* st = nullptr;
    // SELECT * returns the columns in schema order, and the indices below follow that order, from
    // 0 for key_id to 10 for macro_desc.
    sqlite3_prepare_v2(f.raw, "SELECT * FROM t_key_macro_data WHERE profile = ? and fn_layer = ?", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, 1);
    sqlite3_bind_int(st, 2, 0);
    while (sqlite3_step(st) == SQLITE_ROW) {
      KeyFunction k;
      k.key_id = sqlite3_column_int(st, 0);
      k.profile = sqlite3_column_int(st, 1);
      k.fn_layer = sqlite3_column_int(st, 2);
      k.key_code = sqlite3_column_int(st, 3);
      k.layout_value = sqlite3_column_int(st, 4);
      const unsigned char* t = sqlite3_column_text(st, 5);
      // Each byte of the text becomes one wide character, which matches the ASCII descriptions
      // written by FillKeys.
      k.layout_desc.assign(t, t + sqlite3_column_bytes(st, 5));
      k.macro_type = sqlite3_column_int(st, 6);
      k.macro_value = sqlite3_column_int(st, 7);
      k.macro_value2 = sqlite3_column_int(st, 8);
      k.macro_value3 = sqlite3_column_int(st, 9);
      t = sqlite3_column_text(st, 10);
      k.macro_desc.assign(t, t + sqlite3_column_bytes(st, 10));
      out.push_back(std::move(k));
    }
    // Prepare and finalize sit inside the timed loop, so each load pays for parsing the query.
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_LoadKeyFunctions_RawBaseline);

void BM_LoadKeyFunctions_Store(benchmark::State& state) {
  Fixture f;
  FillKeys(f);
  for (auto _ : state) {
    std::vector<KeyFunction> out;
    benchmark::DoNotOptimize(f.store.LoadKeyFunctions(1, 0, out));
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_LoadKeyFunctions_Store);

constexpr int kMacros = 10;
constexpr int kEvents = 80;

// What an export and an import of the profile amount to in rows: read the
// keys, macros and events, then write them all again in one transaction.
void BM_ProfileExchange_RawBaseline(benchmark::State& state) {
  // Nothing is deleted between iterations, so the two tables grow by 10 macros and 800 events each
  // round.
  Fixture f;
  for (auto _ : state) {
    sqlite3_exec(f.raw, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* macro = nullptr;
    sqlite3_stmt* event = nullptr;
    sqlite3_prepare_v2(f.raw, "INSERT INTO t_macro_data(play_times, delay_type, delay_time, link_count, name) VALUES (1, 1, 0, 0, ?)",
                       -1, &macro, nullptr);
    sqlite3_prepare_v2(f.raw, "INSERT INTO t_macrorecord(macro_id, type, record_index, desc, value, delay_time) VALUES (?, ?, ?, ?, ?, ?)",
                       -1, &event, nullptr);
    for (int m = 0; m < kMacros; ++m) {
      sqlite3_bind_text(macro, 1, "Macro", 5, SQLITE_TRANSIENT);
      sqlite3_step(macro);
      sqlite3_reset(macro);
      // The new macro's rowid becomes the macro_id of its 80 events.
      int id = static_cast<int>(sqlite3_last_insert_rowid(f.raw));
      for (int e = 0; e < kEvents; ++e) {
        sqlite3_bind_int(event, 1, id);
        // Event types alternate between 2 and 3 by index.
        sqlite3_bind_int(event, 2, 2 + e % 2);
        sqlite3_bind_int(event, 3, e);
        sqlite3_bind_text(event, 4, "A", 1, SQLITE_TRANSIENT);
        sqlite3_bind_int(event, 5, 65);
        sqlite3_bind_int(event, 6, 10);
        sqlite3_step(event);
        sqlite3_reset(event);
      }
    }
    sqlite3_finalize(macro);
    sqlite3_finalize(event);
    sqlite3_exec(f.raw, "COMMIT", nullptr, nullptr, nullptr);
  }
  // Items are event rows, 10 × 80 = 800 per iteration.
  state.SetItemsProcessed(state.iterations() * kMacros * kEvents);
}
BENCHMARK(BM_ProfileExchange_RawBaseline);

void BM_ProfileExchange_ExportImport(benchmark::State& state) {
  Fixture f;
  brumkey::ProfileInfo p;
  p.name = L"Bench";
  // Setup builds one profile with 10 macros of 80 events each, plus one key per macro with key
  // codes 4 to 13, macro_type 3 and macro_value set to the macro id.
  int profile = f.store.AddProfile(p);
  for (int m = 0; m < kMacros; ++m) {
    int id = f.store.AddMacro(L"Macro " + std::to_wstring(m));
    std::vector<brumkey::MacroEvent> events;
    for (int e = 0; e < kEvents; ++e) events.push_back({0, id, 2 + e % 2, e, 65 + e % 26, 10, L"A"});
    f.store.AddMacroEvents(events);
    KeyFunction k;
    k.profile = profile;
    k.key_code = 4 + m;
    k.macro_type = 3;
    k.macro_value = id;
    f.store.SaveKeyFunction(k);
  }
  // Import into a second model so every iteration creates all macros anew.
  ProfileStore target;
  // The target shares the fixture's root but opens under a different name from the source store.
  target.Open(f.root, L"Target");
  const std::wstring path = (f.dir / "Bench.xml").wstring();
  for (auto _ : state) {
    // Each iteration writes the XML file again and reads it into the target, so both the export
    // and the import are timed.
    brumkey::ExportProfile(f.store, profile, L"Bench", path);
    brumkey::ProfileImport result;
    benchmark::DoNotOptimize(brumkey::ImportProfile(target, path, result));
  }
  state.SetItemsProcessed(state.iterations() * kMacros * kEvents);
}
BENCHMARK(BM_ProfileExchange_ExportImport);

}  // namespace

BENCHMARK_MAIN();
