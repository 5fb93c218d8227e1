/* libuiohook 1.2's interface, for machines without the library. Names, types,
 * values and layouts follow 1.2 exactly (not 1.3, whose dispatcher and logger
 * take user data), so code that builds here builds against the real 1.2. */
#ifndef HALVO_STAND_IN_UIOHOOK_H
#define HALVO_STAND_IN_UIOHOOK_H

#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>

#define UIOHOOK_API

#define UIOHOOK_SUCCESS                          0x00
#define UIOHOOK_FAILURE                          0x01
#define UIOHOOK_ERROR_OUT_OF_MEMORY              0x02
#define UIOHOOK_ERROR_X_OPEN_DISPLAY             0x20
#define UIOHOOK_ERROR_X_RECORD_NOT_FOUND         0x21
#define UIOHOOK_ERROR_X_RECORD_ALLOC_RANGE       0x22
#define UIOHOOK_ERROR_X_RECORD_CREATE_CONTEXT    0x23
#define UIOHOOK_ERROR_X_RECORD_ENABLE_CONTEXT    0x24
#define UIOHOOK_ERROR_X_RECORD_GET_CONTEXT       0x25
#define UIOHOOK_ERROR_SET_WINDOWS_HOOK_EX        0x30
#define UIOHOOK_ERROR_GET_MODULE_HANDLE          0x31
#define UIOHOOK_ERROR_AXAPI_DISABLED             0x40
#define UIOHOOK_ERROR_CREATE_EVENT_PORT          0x41
#define UIOHOOK_ERROR_CREATE_RUN_LOOP_SOURCE     0x42
#define UIOHOOK_ERROR_GET_RUNLOOP                0x43
#define UIOHOOK_ERROR_CREATE_OBSERVER            0x44

typedef enum _log_level {
    LOG_LEVEL_DEBUG = 1,
    LOG_LEVEL_INFO,
    LOG_LEVEL_WARN,
    LOG_LEVEL_ERROR
} log_level;

typedef bool (*logger_t)(unsigned int, const char *, ...);

typedef enum _event_type {
    EVENT_HOOK_ENABLED = 1,
    EVENT_HOOK_DISABLED,
    EVENT_KEY_TYPED,
    EVENT_KEY_PRESSED,
    EVENT_KEY_RELEASED,
    EVENT_MOUSE_CLICKED,
    EVENT_MOUSE_PRESSED,
    EVENT_MOUSE_RELEASED,
    EVENT_MOUSE_MOVED,
    EVENT_MOUSE_DRAGGED,
    EVENT_MOUSE_WHEEL
} event_type;

typedef struct _screen_data {
    uint8_t number;
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
} screen_data;

/* 1.2 keeps keychar at 16 bits; 1.3 widened it to wchar_t. */
typedef struct _keyboard_event_data {
    uint16_t keycode;
    uint16_t rawcode;
    uint16_t keychar;
} keyboard_event_data,
  key_pressed_event_data,
  key_released_event_data,
  key_typed_event_data;

typedef struct _mouse_event_data {
    uint16_t button;
    uint16_t clicks;
    int16_t x;
    int16_t y;
} mouse_event_data,
  mouse_pressed_event_data,
  mouse_released_event_data,
  mouse_clicked_event_data;

typedef struct _mouse_wheel_event_data {
    uint16_t clicks;
    int16_t x;
    int16_t y;
    uint8_t type;
    uint16_t amount;
    int16_t rotation;
    uint8_t direction;
} mouse_wheel_event_data;

typedef struct _uiohook_event {
    event_type type;
    uint64_t time;
    uint16_t mask;
    uint16_t reserved;
    union {
        keyboard_event_data keyboard;
        mouse_event_data mouse;
        mouse_wheel_event_data wheel;
    } data;
} uiohook_event;

typedef void (*dispatcher_t)(uiohook_event *const);

/* Left unparenthesised on purpose, as in the library: `mask & MASK_SHIFT` is
 * always true there, and must be here too so the same bug shows on Linux. */
#define MASK_SHIFT_L        1 << 0
#define MASK_CTRL_L         1 << 1
#define MASK_META_L         1 << 2
#define MASK_ALT_L          1 << 3
#define MASK_SHIFT_R        1 << 4
#define MASK_CTRL_R         1 << 5
#define MASK_META_R         1 << 6
#define MASK_ALT_R          1 << 7
#define MASK_SHIFT          MASK_SHIFT_L | MASK_SHIFT_R
#define MASK_CTRL           MASK_CTRL_L  | MASK_CTRL_R
#define MASK_META           MASK_META_L  | MASK_META_R
#define MASK_ALT            MASK_ALT_L   | MASK_ALT_R
#define MASK_BUTTON1        1 << 8
#define MASK_BUTTON2        1 << 9
#define MASK_BUTTON3        1 << 10
#define MASK_BUTTON4        1 << 11
#define MASK_BUTTON5        1 << 12
#define MASK_NUM_LOCK       1 << 13
#define MASK_CAPS_LOCK      1 << 14
#define MASK_SCROLL_LOCK    1 << 15

#define VC_UNDEFINED        0x0000
#define CHAR_UNDEFINED      0xFFFF

#define MOUSE_NOBUTTON      0
#define MOUSE_BUTTON1       1
#define MOUSE_BUTTON2       2
#define MOUSE_BUTTON3       3
#define MOUSE_BUTTON4       4
#define MOUSE_BUTTON5       5

#define WHEEL_UNIT_SCROLL           1
#define WHEEL_BLOCK_SCROLL          2
#define WHEEL_VERTICAL_DIRECTION    3
#define WHEEL_HORIZONTAL_DIRECTION  4

#ifdef __cplusplus
extern "C" {
#endif

UIOHOOK_API void hook_set_logger_proc(logger_t logger_proc);

/* Returns nothing in 1.2; 1.3 made it return a status. */
UIOHOOK_API void hook_post_event(uiohook_event *const event);

UIOHOOK_API void hook_set_dispatch_proc(dispatcher_t dispatch_proc);

/* Blocks on the calling thread until the hook stops or fails to start. */
UIOHOOK_API int hook_run();

/* Asks a running hook to stop and returns without waiting; the hook's loop
 * ends after the event it is dispatching, dropping any it has not dispatched
 * yet. UIOHOOK_FAILURE when no hook is running. */
UIOHOOK_API int hook_stop();

#ifdef __cplusplus
}
#endif

#endif
