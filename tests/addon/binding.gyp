# The test add-on built by node-gyp, as a host's binding.gyp builds its own.
# Off Apple it also scripts the simulated Accessibility interface, whose
# controls header lives with the stand-ins.
{
  'includes': ['../../electron/native/voice-hook/voice_hook_modules.gypi'],
  'targets': [{
    'target_name': 'halvo_test_addon',
    'dependencies': ['halvo_voice_hook_modules'],
    'sources': [
      'src/module.cpp',
      'src/napi_helpers.cpp',
      'src/hook_bindings.cpp',
      'src/focus_bindings.cpp',
      'src/libuv_bindings.cpp',
    ],
    'defines': ['NAPI_VERSION=8'],
    'cflags': ['-Wall', '-Wextra', '-Werror'],
    'cflags_cc': ['-std=gnu++20', '-fexceptions'],
    'xcode_settings': {
      # The add-on's own oldest macOS: at least the modules' 12.0, as the
      # README asks of a host (the .gypi leaves the add-on's setting alone).
      'MACOSX_DEPLOYMENT_TARGET': '12.0',
      'CLANG_CXX_LANGUAGE_STANDARD': 'c++20',
      'GCC_ENABLE_CPP_EXCEPTIONS': 'YES',
    },
    'conditions': [
      ['OS!="mac"', {
        'include_dirs': ['../../electron/native/macos-stand-ins/accessibility'],
        # Node unloads an add-on with the last environment that loaded it;
        # GNUstep's thread-specific data destructors must still be mapped then.
        'ldflags': ['-Wl,-z,nodelete'],
      }],
    ],
  }],
}
