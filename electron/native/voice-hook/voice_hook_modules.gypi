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
# The modules build as a static library of their own, with our settings
# (C++20, manual reference counting, our warnings, macOS 12.0), and none of
# them reach the add-on's own sources: the add-on gets only what linking the
# modules needs, the include folders (ours and libuiohook's), libuiohook and,
# on the Mac, the frameworks. It keeps its own MACOSX_DEPLOYMENT_TARGET, ARC
# setting and warnings. Our objects carry macOS 12.0 as their oldest macOS,
# so the add-on's own minimum should be 12.0 or later (the README says so).
#
# The architecture is the one node-gyp builds for (--arch, target_arch in
# node's common.gypi), and only that one: node-gyp builds with gyp's Makefile
# generator on a Mac, which builds one architecture per run. A universal app
# gets an add-on per architecture from Electron's rebuild tool.
#
# uv.h comes from the runtime's headers that node-gyp already puts on the
# include path; libuv itself is never linked, the uv_* calls bind to the libuv
# inside node or Electron at load.
#
# libuiohook 1.2: pkg-config 'uiohook' (set PKG_CONFIG_PATH to your build's
# <prefix>/lib/pkgconfig), or --halvo_uiohook_prefix=<prefix> to name its
# install prefix directly.
#
# --halvo_werror=1 makes warnings in our sources errors; our own CI sets it,
# a host's build leaves it off.
#
# Off Apple (our machines and CI) the same sources compile against GNUstep
# Base and link the stand-ins that the CMake build made:
# --halvo_stand_in_build_dir=<absolute path of that CMake build folder>.
# The stand-ins are never part of what a host ships.
#
# The Mac settings here must match cmake/ProductSettings.cmake (products
# 'focus' and 'hook_worker'): scripts/test-addon.sh checks the Makefiles
# node-gyp writes on a Mac (tests/addon/gyp/check_mac_makefiles.py, gyp's
# Mac flavour forced) and the Xcode project gyp writes
# (tests/addon/gyp/check_xcode_settings.py).
{
  'variables': {
    'variables': {'halvo_werror%': 0},
    'halvo_werror%': '<(halvo_werror)',
    'conditions': [
      ['halvo_werror==1', {'halvo_werror_flags': ['-Werror']}, {'halvo_werror_flags': []}],
    ],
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
    # Read only by the Mac generators, and only for this target. No ARCHS:
    # node's common.gypi names the one architecture of the build.
    'xcode_settings': {
      'MACOSX_DEPLOYMENT_TARGET': '12.0',
      'CLANG_CXX_LANGUAGE_STANDARD': 'c++20',
      'CLANG_ENABLE_OBJC_ARC': 'NO',
      'GCC_ENABLE_CPP_EXCEPTIONS': 'YES',
      'OTHER_CFLAGS': ['-fno-objc-arc'],
      'WARNING_CFLAGS': ['-Wall', '-Wextra', '-Wunguarded-availability'],
    },
    'conditions': [
      ['halvo_werror==1', {
        'cflags': ['-Werror'],
        'xcode_settings': {'GCC_TREAT_WARNINGS_AS_ERRORS': 'YES'},
      }],
      ['OS=="mac"', {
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
        'cflags': ['-Wall', '-Wextra'],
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
            '-Wall', '-Wextra', '<@(halvo_werror_flags)',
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
