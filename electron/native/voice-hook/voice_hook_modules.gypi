# hook-worker, focus-probe and frontmost-probe for a node-gyp add-on.
#
# Include it at the top of the add-on's binding.gyp and depend on its target:
#
#   'includes': ['<path>/electron/native/voice-hook/voice_hook_modules.gypi'],
#   'targets': [{
#     'target_name': 'your_addon',
#     'dependencies': ['halvo_voice_hook_modules'],
#     ...
#   }]
#
# The modules build as a static library of their own, so their flags (C++20,
# manual reference counting, warnings as errors, macOS 12.0) stay off the
# add-on's own sources. uv.h comes from the runtime's headers that node-gyp
# already puts on the include path; libuv itself is never linked, the uv_*
# calls bind to the libuv inside node or Electron at load.
#
# libuiohook 1.2: pkg-config 'uiohook' (set PKG_CONFIG_PATH to your build's
# <prefix>/lib/pkgconfig), or -Dhalvo_uiohook_prefix=<prefix> to name its
# install prefix directly.
#
# Off Apple (our machines and CI) the same sources compile against GNUstep
# Base and link the stand-ins that the CMake build made:
# -Dhalvo_stand_in_build_dir=<absolute path of that CMake build folder>.
# The stand-ins are never part of what a host ships.
#
# The Mac settings here must match cmake/ProductSettings.cmake (products
# 'focus' and 'hook_worker'); tests/addon/check-gyp-settings.py compares them.
{
  'variables': {
    'halvo_uiohook_prefix%': '',
    'halvo_stand_in_build_dir%': '',
    # Off Apple: GCC's Objective-C++ (clang's breaks C++ exception unwinding
    # on GCC's runtime) and GNUstep Base's headers.
    'halvo_objcxx%': 'g++',
    'halvo_gnustep_include%': '/usr/include/GNUstep',
  },
  'targets': [{
    'target_name': 'halvo_voice_hook_modules',
    'type': 'static_library',
    'sources': [
      'src/uiohook_worker.cpp',
      'src/focused_control_mac.mm',
      'src/focused_application_mac.mm',
    ],
    'include_dirs': ['src'],
    'direct_dependent_settings': {
      'include_dirs': ['src'],
    },
    # Read only by the Mac generators.
    'xcode_settings': {
      'MACOSX_DEPLOYMENT_TARGET': '12.0',
      # Joins the one architecture node's common.gypi names (node-gyp --arch).
      'ARCHS': ['arm64', 'x86_64'],
      'CLANG_CXX_LANGUAGE_STANDARD': 'c++20',
      'CLANG_ENABLE_OBJC_ARC': 'NO',
      'GCC_ENABLE_CPP_EXCEPTIONS': 'YES',
      'OTHER_CFLAGS': ['-fno-objc-arc'],
      'WARNING_CFLAGS': ['-Wall', '-Wextra', '-Werror', '-Wunguarded-availability'],
    },
    'conditions': [
      ['OS=="mac"', {
        'direct_dependent_settings': {
          # The modules' objects carry 12.0 as their oldest macOS; an add-on
          # that links them cannot load on anything older.
          'xcode_settings': {'MACOSX_DEPLOYMENT_TARGET': '12.0'},
        },
        'link_settings': {
          'libraries': [
            '$(SDKROOT)/System/Library/Frameworks/Foundation.framework',
            '$(SDKROOT)/System/Library/Frameworks/ApplicationServices.framework',
            '$(SDKROOT)/System/Library/Frameworks/AppKit.framework',
            '$(SDKROOT)/System/Library/Frameworks/CoreFoundation.framework',
          ],
        },
        'conditions': [
          ['halvo_uiohook_prefix==""', {
            'include_dirs': ['<!@(pkg-config --cflags-only-I uiohook | sed "s/-I//g")'],
            'direct_dependent_settings': {
              'include_dirs': ['<!@(pkg-config --cflags-only-I uiohook | sed "s/-I//g")'],
            },
            'link_settings': {'libraries': ['<!@(pkg-config --libs uiohook)']},
          }, {
            'include_dirs': ['<(halvo_uiohook_prefix)/include'],
            'direct_dependent_settings': {'include_dirs': ['<(halvo_uiohook_prefix)/include']},
            'link_settings': {
              'library_dirs': ['<(halvo_uiohook_prefix)/lib'],
              'libraries': ['-luiohook'],
            },
          }],
          # A static libuiohook's uiohook.pc names none of the platform
          # libraries it needs: these are the ones its own CMakeLists links.
          # For a shared one they cost nothing.
          ['1==1', {
            'link_settings': {
              'libraries': [
                '$(SDKROOT)/System/Library/Frameworks/Carbon.framework',
                '$(SDKROOT)/System/Library/Frameworks/IOKit.framework',
                '-lobjc',
              ],
            },
          }],
        ],
      }, {
        # Off Apple: GNUstep Base, the stand-ins' headers under the platform's
        # own names, and the stand-in libraries from the CMake build.
        'defines': ['GNUSTEP', 'GNUSTEP_BASE_LIBRARY=1', 'GNU_RUNTIME=1', '_NATIVE_OBJC_EXCEPTIONS'],
        'include_dirs': [
          '../macos-stand-ins/include',
          '../macos-stand-ins/uiohook/include',
          '<(halvo_gnustep_include)',
        ],
        'direct_dependent_settings': {
          'include_dirs': ['../macos-stand-ins/include', '../macos-stand-ins/uiohook/include'],
        },
        'cflags': ['-Wall', '-Wextra', '-Werror'],
        'cflags_cc': ['-std=gnu++20', '-fexceptions', '-frtti'],
        # gyp's make generator compiles .mm files only for the Mac, so off
        # Apple they go through g++'s Objective-C++ here; the objects join
        # the library like any other.
        'rules': [{
          'rule_name': 'halvo_objcxx',
          'extension': 'mm',
          'outputs': ['<(INTERMEDIATE_DIR)/halvo_objcxx/<(RULE_INPUT_ROOT).o'],
          'action': [
            '<(halvo_objcxx)', '-x', 'objective-c++', '-std=gnu++20', '-fPIC', '-O2',
            '-fexceptions', '-fobjc-exceptions', '-fconstant-string-class=NSConstantString',
            '-Wall', '-Wextra', '-Werror',
            '-DGNUSTEP', '-DGNUSTEP_BASE_LIBRARY=1', '-DGNU_RUNTIME=1', '-D_NATIVE_OBJC_EXCEPTIONS',
            '-I<(RULE_INPUT_DIRNAME)',
            '-I<(RULE_INPUT_DIRNAME)/../../macos-stand-ins/include',
            '-isystem', '<(halvo_gnustep_include)',
            '-c', '<(RULE_INPUT_PATH)', '-o', '<@(_outputs)',
          ],
          'message': 'OBJCXX <(RULE_INPUT_PATH)',
          'process_outputs_as_sources': 1,
        }],
        'link_settings': {
          'libraries': [
            '<(halvo_stand_in_build_dir)/electron/native/macos-stand-ins/accessibility/libhalvo_stand_in_accessibility.a',
            '<(halvo_stand_in_build_dir)/electron/native/macos-stand-ins/uiohook/libhalvo_stand_in_uiohook.a',
            '<(halvo_stand_in_build_dir)/electron/native/macos-stand-ins/libhalvo_stand_in_foundation.a',
            '-lgnustep-base', '-lobjc', '-lpthread',
          ],
        },
      }],
    ],
  }],
}
