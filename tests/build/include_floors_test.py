#!/usr/bin/env python3
"""The floor check over a small tree of its own and nm output written here:
each way of adding a back edge fails it, a listed edge passes, and a stale
entry or a folder on no floor fails."""
import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_floors  # noqa: E402

TREE = {
    "core/pool.cpp": '#include "core/pool.h"\n',
    "core/pool.h": "",
    "render/generation_context.h": "",
    "render/writer.cpp": '#include "core/pool.h"\n#include "generation_context.h"\n',
    "tests/core/pool_test.cpp": '#include "render/generation_context.h"\n',
}

# nm -A lines of the objects as the build names them.
OBJECTS = "/b/CMakeFiles/dovra_objects.dir/./"
NM_CLEAN = [
    f"{OBJECTS}core/pool.cpp.o:00000000 T _Z8PoolSizev",
    f"{OBJECTS}core/pool.cpp.o:         U memcpy",
    f"{OBJECTS}render/writer.cpp.o:00000000 T _Z11WriteHeaderv",
    f"{OBJECTS}render/writer.cpp.o:         U _Z8PoolSizev",
]
# A core function declared in the file itself and defined in render/.
NM_CALL_UP = NM_CLEAN + [f"{OBJECTS}core/pool.cpp.o:         U _Z11WriteHeaderv"]


class FloorCheck(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = self.scratch.name
        for relative, text in TREE.items():
            self.write(relative, text)
        self.allowed = os.path.join(self.root, "allowed.txt")
        self.listing("")

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, relative, text):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)

    def add_line(self, relative, line):
        with open(os.path.join(self.root, relative), "a", encoding="utf-8") as out:
            out.write(line + "\n")

    def listing(self, text):
        with open(self.allowed, "w", encoding="utf-8") as out:
            out.write(text)

    def run_check(self, nm_lines=NM_CLEAN):
        failures, _, _ = include_floors.check(self.root, include_floors.read_allowed(self.allowed), nm_lines)
        return failures

    def test_clean_tree_passes(self):
        self.assertEqual([], self.run_check())

    def test_every_include_form_of_a_higher_floor_fails(self):
        cases = [
            ("floor/file", '#include "render/generation_context.h"'),
            ("../floor/file", '#include "../render/generation_context.h"'),
            ("<floor/file>", "#include <render/generation_context.h>"),
            ("spaced", '  #  include   "render/generation_context.h"'),
        ]
        for what, line in cases:
            with self.subTest(what):
                self.write("core/pool.cpp", TREE["core/pool.cpp"])
                self.add_line("core/pool.cpp", line)
                self.assertEqual(["core/pool.cpp:2: includes render/generation_context.h, a floor above its own"],
                                 self.run_check())

    def test_bare_and_dot_includes_resolve_beside_the_file(self):
        # A bare name beside the including file stays on its floor; one that
        # names a file of a higher floor through "./.." does not.
        self.write("core/sub/local.h", "")
        self.add_line("core/pool.cpp", '#include "sub/local.h"')
        self.write("core/sub/use.cpp", '#include "local.h"\n#include "./local.h"\n')
        self.assertEqual([], self.run_check())
        self.add_line("core/sub/use.cpp", '#include "./../../render/generation_context.h"')
        self.assertEqual(["core/sub/use.cpp:3: includes render/generation_context.h, a floor above its own"],
                         self.run_check())

    def test_system_headers_and_programs_are_not_edges(self):
        self.add_line("core/pool.cpp", "#include <vector>")
        self.add_line("core/pool.cpp", '#include "zlib.h"')
        self.assertEqual([], self.run_check())

    def test_call_with_no_include_fails(self):
        failures = self.run_check(NM_CALL_UP)
        self.assertEqual(1, len(failures), failures)
        self.assertTrue(failures[0].startswith("core/pool.cpp: calls render/writer.cpp, a floor above its own: "),
                        failures[0])
        self.assertIn("WriteHeader", failures[0])

    def test_symbol_defined_twice_or_weak_is_no_edge(self):
        lines = NM_CALL_UP + [
            f"{OBJECTS}core/other.cpp.o:00000000 T _Z11WriteHeaderv",
            f"{OBJECTS}core/pool.cpp.o:         U _Z6Inlinev",
            f"{OBJECTS}render/writer.cpp.o:00000000 W _Z6Inlinev",
        ]
        self.assertEqual([], self.run_check(lines))

    def test_listed_edges_pass_and_stale_ones_fail(self):
        self.add_line("core/pool.cpp", '#include "../render/generation_context.h"')
        self.listing("# why\ncore/pool.cpp includes render/generation_context.h\ncore/pool.cpp calls render/writer.cpp\n")
        self.assertEqual([], self.run_check(NM_CALL_UP))
        self.write("core/pool.cpp", TREE["core/pool.cpp"])
        self.assertEqual([
            "include_floors_allowed.txt:2: core/pool.cpp no longer includes render/generation_context.h:"
            " take the entry out",
            "include_floors_allowed.txt:3: core/pool.cpp no longer calls anything of render/writer.cpp:"
            " take the entry out",
        ], self.run_check(NM_CLEAN))

    def test_folder_on_no_floor_fails(self):
        self.write("extras/helper.cpp", '#include "render/generation_context.h"\n')
        self.assertEqual(["extras/: a folder of sources on no floor: add it to FLOORS or ABOVE_ALL"],
                         self.run_check())

    def test_build_tree_inside_the_root_is_not_read(self):
        self.write("build/plain/CMakeCache.txt", "")
        self.write("build/plain/generated.cpp", '#include "render/generation_context.h"\n')
        self.assertEqual([], self.run_check())

    def test_entry_without_reason_is_refused(self):
        self.listing("core/pool.cpp includes render/generation_context.h\n")
        with self.assertRaises(SystemExit):
            include_floors.read_allowed(self.allowed)

    def test_main_reports_and_fails(self):
        self.add_line("core/pool.cpp", "#include <render/generation_context.h>")
        printed = io.StringIO()
        with redirect_stdout(printed):
            status = include_floors.main([self.root, "--allowed", self.allowed])
        self.assertEqual(1, status)
        self.assertIn("core/pool.cpp:2: includes render/generation_context.h", printed.getvalue())


if __name__ == "__main__":
    unittest.main()
