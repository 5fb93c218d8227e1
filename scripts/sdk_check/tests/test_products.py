import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import products  # noqa: E402

SETTINGS = {
    "HALVO_APPLE_PRODUCTS": ["helper", "focus", "hook_worker"],
    "HALVO_APPLE_helper_MACOS": ["14.2"], "HALVO_APPLE_helper_FRAMEWORKS": ["Foundation", "CoreAudio"],
    "HALVO_APPLE_focus_MACOS": ["12.0"], "HALVO_APPLE_focus_FRAMEWORKS": ["AppKit"],
    "HALVO_APPLE_hook_worker_MACOS": ["12.0"],
}


class FindingSources(unittest.TestCase):
    def make_repo(self, files):
        root = tempfile.mkdtemp(prefix="halvo-products-")
        self.addCleanup(shutil.rmtree, root, True)
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as stream:
                stream.write(text)
        return root

    def names(self, product):
        return sorted(os.path.basename(source) for source in product.sources)

    def test_sources_are_found_and_given_to_the_module_that_builds_them(self):
        repo = self.make_repo({
            "electron/native/voice-media/main.mm": "",
            "electron/native/voice-media/new_part.cpp": "",
            "electron/native/voice-media/tap.h": "",
            "electron/native/voice-hook/focus.cmake":
                "add_library(a OBJECT ${CMAKE_CURRENT_LIST_DIR}/src/focused_a.mm)\n"
                "add_library(b OBJECT\n  src/focused_b.mm)\n",
            "electron/native/voice-hook/hook_worker.cmake": "add_library(w OBJECT src/uiohook_worker.cpp)\n",
            "electron/native/voice-hook/src/focused_a.mm": "",
            "electron/native/voice-hook/src/focused_b.mm": "",
            "electron/native/voice-hook/src/uiohook_worker.cpp": "",
            "electron/native/voice-hook/src/uiohook_worker.h": "",
        })
        found, problems = products.find_products(repo, SETTINGS)
        self.assertEqual(problems, [])
        self.assertEqual(self.names(found["helper"]), ["main.mm", "new_part.cpp"])
        self.assertEqual(self.names(found["focus"]), ["focused_a.mm", "focused_b.mm"])
        self.assertEqual(self.names(found["hook_worker"]), ["uiohook_worker.cpp"])
        self.assertEqual((found["helper"].macos, found["helper"].frameworks), ("14.2", ["Foundation", "CoreAudio"]))
        self.assertEqual(found["hook_worker"].frameworks, [])

    def test_a_module_source_no_build_names_is_a_problem_not_a_skip(self):
        repo = self.make_repo({
            "electron/native/voice-media/main.mm": "",
            "electron/native/voice-hook/focus.cmake": "add_library(a OBJECT src/focused_a.mm)\n",
            "electron/native/voice-hook/hook_worker.cmake": "add_library(w OBJECT src/uiohook_worker.cpp)\n",
            "electron/native/voice-hook/src/focused_a.mm": "",
            "electron/native/voice-hook/src/uiohook_worker.cpp": "",
            # named by no module (a.mm only ends like a listed name)
            "electron/native/voice-hook/src/forgotten.mm": "",
            "electron/native/voice-hook/src/a.mm": "",
        })
        _, problems = products.find_products(repo, SETTINGS)
        self.assertEqual(len(problems), 2, problems)
        self.assertTrue(any("forgotten.mm" in problem for problem in problems))
        self.assertTrue(any("src/a.mm" in problem for problem in problems))


if __name__ == "__main__":
    unittest.main()
