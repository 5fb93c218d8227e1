# A host's add-on as node-gyp builds it on a Mac: its own target has its own
# oldest macOS (13.0), ARC for its Objective-C++ and no -Werror, and takes our
# modules through voice_hook_modules.gypi. check_mac_makefiles.py reads the
# Makefiles gyp writes for it with the Mac flavour forced. Never built here.
{
  'includes': ['../../../../electron/native/voice-hook/voice_hook_modules.gypi'],
  'targets': [{
    'target_name': 'host_addon',
    'dependencies': ['halvo_voice_hook_modules'],
    'sources': ['src/addon.cpp', 'src/host_view.mm'],
    'xcode_settings': {
      'MACOSX_DEPLOYMENT_TARGET': '13.0',
      'CLANG_ENABLE_OBJC_ARC': 'YES',
      'CLANG_CXX_LANGUAGE_STANDARD': 'c++17',
    },
  }],
}
