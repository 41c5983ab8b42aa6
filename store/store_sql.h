/*
 * Holds every SQL text the profile store sends, as compile-time constants passed straight to
 * SQLiteDB::Prepare and its bound helpers. Each ? is filled positionally, so the order of the
 * values a caller passes must match the order of the placeholders in the text. The statements
 * cover profiles, lighting modes, per-key lights, key-to-macro assignments, macros and their
 * recorded events, music layers, focus rules and per-profile config pairs.
 */
#pragma once
// Statement texts of the profile store, exactly as they are sent to SQLite
// (the runs of tabs and blanks inside some of them included).

namespace brumkey::sql {

// No WHERE clause, so the single bound status is written to every lighting row of every profile.
inline constexpr const char kClearLightStatus[] =
    "UPDATE t_light_data SET status = ?";
// Binds ?1 = new sel value and ?2 = profile; every music layer of that profile gets the same
// value.
inline constexpr const char kClearMusicLayerSel[] =
    "UPDATE t_musiclayer_data SET sel = ? WHERE profile = ?";
// Like kClearLightStatus, this writes one status to every profile row.
inline constexpr const char kClearProfileStatus[] =
    "UPDATE t_profile_data SET status = ?";
// Used with QueryInt, which yields the count as column 0, or 0 if no row comes back.
inline constexpr const char kCountLights[] =
    "select count(*) FROM t_light_data WHERE profile = ?";
inline constexpr const char kCountMusicLayers[] =
    "select count(*) FROM t_musiclayer_data WHERE profile = ?";
// A config entry is addressed by the pair (profile, key), bound in that order.
inline constexpr const char kDeleteConfigKey[] =
    "DELETE FROM t_configdata WHERE profile = ? and key = ?";
// Removes the per-key colours of one lighting entry, selected only by light_id.
inline constexpr const char kDeleteCustomKeyLights[] =
    "DELETE FROM t_key_light_data WHERE light_id = ?";
// A key assignment is identified by three values bound in order: profile, fn_layer, key_code.
inline constexpr const char kDeleteKeyFunction[] =
    "DELETE FROM t_key_macro_data WHERE profile = ? and fn_layer = ? and key_code = ?";
inline constexpr const char kDeleteMacro[] =
    "DELETE FROM t_macro_data WHERE macro_id = ?";
inline constexpr const char kDeleteMacroEvents[] =
    "DELETE FROM t_macrorecord WHERE macro_id = ?";
// Removes every key assignment that points at a given macro (?1 = macro_type, ?2 = macro_value),
// across all profiles.
inline constexpr const char kDeleteMacroKeys[] =
    "DELETE FROM t_key_macro_data WHERE macro_type = ? and macro_value = ?";
inline constexpr const char kDeleteProfile[] =
    "DELETE FROM t_profile_data WHERE profile = ?";
inline constexpr const char kDeleteFocusRule[] =
    "DELETE FROM t_focus_rule WHERE rule_id = ?";
// Removes all focus rules of one profile, whereas kDeleteFocusRule removes a single rule by its
// id.
inline constexpr const char kDeleteProfileFocusRules[] =
    "DELETE FROM t_focus_rule WHERE profile = ?";
inline constexpr const char kDeleteProfileKeys[] =
    "DELETE FROM t_key_macro_data WHERE profile = ?";
// The trailing semicolon is harmless to sqlite3_prepare_v2, which compiles only the first
// statement.
inline constexpr const char kInsertConfig[] =
    "INSERT INTO t_configdata(profile, key, value) VALUES (?, ?, ?);";
// Binds kind, match, pattern and then the rule_id to update, four values in that order.
inline constexpr const char kUpdateFocusRule[] =
    "UPDATE t_focus_rule SET kind = ?, match = ?, pattern = ? WHERE rule_id = ?;";
inline constexpr const char kInsertFocusRule[] =
    "INSERT INTO t_focus_rule(profile, kind, match, pattern) VALUES (?, ?, ?, ?);";
// Ten values in column order, from profile to macro_desc. The runs of blanks and tabs are part of
// the string and do not change the SQL.
inline constexpr const char kInsertKeyFunction[] =
    "INSERT INTO t_key_macro_data(profile, fn_layer, key_code, layout_value, layout_desc,                     macro_type, macro_value, macro_value2, macro_value3, macro_desc) \t\t\t\t\t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
inline constexpr const char kInsertKeyLight[] =
    "INSERT INTO t_key_light_data(profile, light_id, key_code, key_rgb) VALUES (?, ?, ?, ?);";
// Three values bound as macro_desc, param, type.
inline constexpr const char kInsertKeyOtherData[] =
    "INSERT INTO t_key_otherdata(macro_desc, param, type) VALUES (?, ?, ?);";
// Twelve placeholders in the order of the column list, ending with status.
inline constexpr const char kInsertLight[] =
    "INSERT INTO t_light_data(profile, name, mode, brightness, speed, direction, \t\t\t\t\t colorful, colorindex, color_value, config_func, reserved, status) \t\t\t\t\t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
// The new macro's id comes back through SQLiteDB::LastInsertRowId after the step.
inline constexpr const char kInsertMacro[] =
    "INSERT INTO t_macro_data(play_times, delay_type, delay_time, link_count, name) VALUES (?, ?, ?, ?, ?);";
// Six values: macro_id, type, record_index, desc, value, delay_time; record_index is the key
// kSelectMacroEvents sorts by.
inline constexpr const char kInsertMacroEvent[] =
    "INSERT INTO t_macrorecord(macro_id, type, record_index, desc, value, delay_time) \t\t\t\t\t VALUES (?, ?, ?, ?, ?, ?);";
// Eight values in column order, with sel last.
inline constexpr const char kInsertMusicLayer[] =
    "INSERT INTO t_musiclayer_data(profile, name, deviceindex, foremode, fore_amplitude, backmode, backb_right, sel) \t\t\t\t\t\t\t\t\t\t\t\t\tVALUES (?, ?, ?, ?, ?, ?, ?, ?);";
inline constexpr const char kInsertProfile[] =
    "INSERT INTO t_profile_data(name, status, app, type) VALUES (?, ?, ?, ?);";
inline constexpr const char kRenameMacro[] =
    "UPDATE t_macro_data SET name = ? WHERE macro_id = ?";
inline constexpr const char kRenameProfile[] =
    "UPDATE t_profile_data SET name = ? WHERE profile = ?";
// Binds ?1 = profile and ?2 = the status value that marks the active row; only the mode column is
// returned.
inline constexpr const char kSelectActiveLightMode[] =
    "SELECT mode FROM t_light_data WHERE profile = ? and status = ?";
inline constexpr const char kSelectActiveProfile[] =
    "SELECT profile FROM t_profile_data WHERE status = ?";
// Binds profile and then key, matching kDeleteConfigKey and the first two columns of
// kInsertConfig.
inline constexpr const char kSelectConfigValue[] =
    "SELECT value FROM t_configdata WHERE profile = ? and key = ?";
// Ordered by profile and then rule_id, so rules of the same profile come back together and in
// creation order.
inline constexpr const char kSelectFocusRules[] =
    "SELECT rule_id, profile, kind, match, pattern FROM t_focus_rule ORDER BY profile, rule_id";
inline constexpr const char kSelectProfileFocusRules[] =
    "SELECT rule_id, profile, kind, match, pattern FROM t_focus_rule WHERE profile = ? ORDER BY rule_id";
// SELECT * hands columns back in table order, so readers index them by position, not by name.
inline constexpr const char kSelectKeyFunction[] =
    "SELECT * FROM t_key_macro_data WHERE profile = ? and fn_layer = ? and key_code = ?";
inline constexpr const char kSelectKeyFunctions[] =
    "SELECT * FROM t_key_macro_data WHERE profile = ? and fn_layer = ?";
inline constexpr const char kSelectKeyLights[] =
    "SELECT * FROM t_key_light_data WHERE light_id = ?";
inline constexpr const char kSelectKeyOtherData[] =
    "SELECT macro_desc, param, type FROM t_key_otherdata WHERE macro_value = ?";
inline constexpr const char kSelectLight[] =
    "SELECT * FROM t_light_data WHERE profile = ? AND mode = ?";
inline constexpr const char kSelectLights[] =
    "SELECT * FROM t_light_data WHERE profile = ?";
inline constexpr const char kSelectMacro[] =
    "SELECT * FROM t_macro_data WHERE macro_id = ?";
// Events come back in ascending record_index, the order they were inserted with.
inline constexpr const char kSelectMacroEvents[] =
    "SELECT * FROM t_macrorecord WHERE macro_id = ? ORDER BY record_index ASC";
inline constexpr const char kSelectMacroPlayTimes[] =
    "SELECT play_times FROM t_macro_data WHERE macro_id = ?";
inline constexpr const char kSelectMacros[] =
    "SELECT * FROM t_macro_data";
inline constexpr const char kSelectMusicLayer[] =
    "SELECT * FROM t_musiclayer_data WHERE layer_id = ?";
inline constexpr const char kSelectProfileName[] =
    "SELECT name FROM t_profile_data WHERE profile = ?";
inline constexpr const char kSelectProfiles[] =
    "SELECT * FROM t_profile_data";
// Binds profile and then the sel value to look for; returns the id of each matching layer.
inline constexpr const char kSelectSelectedMusicLayer[] =
    "SELECT layer_id FROM t_musiclayer_data WHERE profile = ? AND sel = ?";
// Binds ?1 = status, ?2 = profile, ?3 = mode.
inline constexpr const char kSetLightStatus[] =
    "UPDATE t_light_data SET status = ? WHERE profile = ? and mode = ?";
inline constexpr const char kSetMusicLayerSel[] =
    "UPDATE t_musiclayer_data SET sel = ? WHERE profile = ? AND layer_id = ?";
inline constexpr const char kSetProfileStatus[] =
    "UPDATE t_profile_data SET status = ? WHERE profile = ?";
// Eight values to set, then profile and mode to select the row: ten placeholders in all.
inline constexpr const char kUpdateLight[] =
    "UPDATE t_light_data SET brightness = ?, speed = ?, direction = ?, colorful = ?, colorindex = ?,\t\t\t color_value = ?, config_func = ?, reserved = ? WHERE profile = ? AND mode = ?";
// Three playback values and then macro_id, bound in that order.
inline constexpr const char kUpdateMacroPlayback[] =
    "UPDATE t_macro_data SET play_times = ?, delay_type = ?, \t\t\t\t\t delay_time = ? WHERE macro_id = ?";
// Five values to set, then the layer_id of the row to update.
inline constexpr const char kUpdateMusicLayer[] =
    "UPDATE t_musiclayer_data SET deviceindex= ?, foremode= ?, fore_amplitude = ?, backmode= ?, backb_right= ? WHERE layer_id = ?";


}  // namespace brumkey::sql
