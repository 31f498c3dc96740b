#pragma once

// Menu command identifiers of the task-bar icon and the hidden frame.
inline constexpr int ID_APP_IDLE = 6001;
inline constexpr int ID_APP_BUSY = 6002;
inline constexpr int ID_MENU_RESTART = 10003;
inline constexpr int ID_MENU_GET_CERTIFICATE = 10005;
inline constexpr int ID_MENU_OPEN_UI = 10006;
inline constexpr int ID_MENU_SETTINGS = 10007;
inline constexpr int ID_MENU_ABOUT = 10008;
inline constexpr int ID_MENU_LANGUAGE_NL = 10010;
inline constexpr int ID_MENU_LANGUAGE_FR = 10011;
inline constexpr int ID_MENU_LANGUAGE_DE = 10012;
inline constexpr int ID_MENU_LANGUAGE_EN = 10013;
inline constexpr int ID_MENU_LOG_ERROR = 10014;
inline constexpr int ID_MENU_LOG_WARNING = 10015;
inline constexpr int ID_MENU_LOG_DEBUG = 10016;
inline constexpr int ID_MENU_OPEN_LOG_FOLDER = 10017;
// The frame's button; nothing handles it.
inline constexpr int ID_FRAME_ABOUT_BUTTON = 8900;
