"""The guards' patches, as ./guards.sh reads them: each still takes its
guard out of the source as it is, and its header says what the table of
./guards.sh --list shows."""
import os
import subprocess
import sys
import unittest

from config import SOURCE

sys.path.insert(0, os.path.join(SOURCE, "tests", "guards"))
import prove  # noqa: E402

GUARDS = prove.guard_names()


class Headers(unittest.TestCase):
    def test_every_guard_comes_out_cleanly_and_its_header_says_what_fails_and_how_to_see_it(self):
        for name in GUARDS:
            with self.subTest(guard=name):
                guard = prove.read_guard(name)
                self.assertTrue(guard["keeps"], "no sentence of what the guard does")
                self.assertTrue(guard["fails"].startswith("Without it, "), guard["fails"])
                self.assertTrue(guard.get("test"), "no test:")
                if guard["test"] != "build":
                    self.assertTrue(guard.get("run"), "no run:")
                self.assertTrue(set(guard["builds"]) <= set(prove.FIXTURES), guard["builds"])
                self.assertTrue(guard["files"], "it changes no file")
                for path in guard["files"]:
                    self.assertTrue(os.path.isfile(os.path.join(SOURCE, path)), path)
                if "without" not in guard:
                    check = subprocess.run(["git", "apply", "--check", prove.patch_of(name)],
                                           cwd=SOURCE, capture_output=True, text=True, timeout=60)
                    self.assertEqual(check.returncode, 0, check.stderr)

    def test_the_list_has_a_row_for_each_guard(self):
        listed = subprocess.run([sys.executable, prove.__file__, "--list"],
                                capture_output=True, text=True, timeout=60, check=True).stdout
        rows = [line.split(" | ")[0].lstrip("| ") for line in listed.splitlines()[2:]]
        self.assertEqual(rows, GUARDS)


if __name__ == "__main__":
    unittest.main()
