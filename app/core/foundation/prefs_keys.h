#pragma once
// The keys kept in SharedPreferences (without the store's prefix), the kind of
// value each holds and who owns it. "JSON text" is a string holding a JSON
// document that its owner reads and writes.

#include <QString>
#include <cstdint>

namespace app::prefs_keys {

// JSON text
inline constexpr const char* kAlarmViewPrefs = "alarm_view_prefs";          // reminders page
inline constexpr const char* kDocViewPrefs = "doc_view_prefs";              // documents
inline constexpr const char* kPhraseSortPrefs = "phrase_sort_prefs";        // phrases
// bool / text
inline constexpr const char* kScreenshotHotkeyEnabled = "screenshot_hotkey_enabled";    // screenshots
inline constexpr const char* kScreenshotHotkeyShortcut = "screenshot_hotkey_shortcut";  // screenshots
// list of texts
inline constexpr const char* kSuperDocRecentBgColors = "super_doc_recent_bg_colors";      // editor
inline constexpr const char* kSuperDocRecentTextColors = "super_doc_recent_text_colors";  // editor
inline constexpr const char* kRecentEmojis = "vorlenta_recent_emojis";                    // emoji list
// JSON text
inline constexpr const char* kChimeConfig = "vorlenta_chime_config";  // hourly chime
// bool
inline constexpr const char* kPresetCategoriesSeeded = "vorlenta_preset_categories_seeded";
inline constexpr const char* kHomeSeeded = "vorlenta_home_seeded";
inline constexpr const char* kScopeMigrated = "vorlenta_scope_migrated";  // legacy data move
// text (legacy: read once, then removed)
inline constexpr const char* kAccessToken = "vorlenta_access_token";
inline constexpr const char* kRefreshToken = "vorlenta_refresh_token";
// text
inline constexpr const char* kUserUuid = "vorlenta_user_uuid";
// int
inline constexpr const char* kUserId = "vorlenta_user_id";
inline constexpr const char* kLoginAt = "vorlenta_login_at";
inline constexpr const char* kLastServerTime = "vorlenta_last_server_time";
inline constexpr const char* kLastManualSyncAt = "vorlenta_last_manual_sync_at";
inline constexpr const char* kSessionStart = "vorlenta_session_start";
// bool
inline constexpr const char* kInitialized = "vorlenta_initialized";
inline constexpr const char* kPendingDeletion = "vorlenta_pending_deletion";
inline constexpr const char* kInstalled = "vorlenta_installed";
// JSON text
inline constexpr const char* kPublicConfig = "vorlenta_public_config";
inline constexpr const char* kAttachmentTypes = "vorlenta_attachment_types";
inline constexpr const char* kUsageBuffer = "vorlenta_usage_buffer";
// int
inline constexpr const char* kServerTimeOffset = "vorlenta_server_time_offset";
// int, per user: see lastSyncAtKey / syncCountKey
inline constexpr const char* kLastSyncAtPrefix = "vorlenta_last_sync_at";
inline constexpr const char* kSyncCountPrefix = "vorlenta_sync_count";
// JSON text
inline constexpr const char* kUpdateState = "vorlenta_update_state";
// bool
inline constexpr const char* kSettingsAutoUpdate = "vorlenta_settings_auto_update";
inline constexpr const char* kSettingsAutoLaunch = "vorlenta_settings_auto_launch";
// text
inline constexpr const char* kFeedbackDay = "vorlenta_feedback_day";
inline constexpr const char* kFeedbackDevice = "vorlenta_feedback_device";
// int
inline constexpr const char* kFeedbackDayCount = "vorlenta_feedback_day_count";
inline constexpr const char* kFeedbackLastAt = "vorlenta_feedback_last_at";

// "vorlenta_last_sync_at:<userId>" and "vorlenta_sync_count:<userId>"; 0 stands for
// "no user id".
inline QString lastSyncAtKey(int64_t userId) {
  return QString::fromLatin1(kLastSyncAtPrefix) + QLatin1Char(':') + QString::number(userId);
}
inline QString syncCountKey(int64_t userId) {
  return QString::fromLatin1(kSyncCountPrefix) + QLatin1Char(':') + QString::number(userId);
}

}  // namespace app::prefs_keys
