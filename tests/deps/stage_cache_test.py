#!/usr/bin/env python3
"""The dependency stages' cache (deps/stage.sh) on toy stages.

Each case runs a small build script that sources deps/stage.sh with two toy
stages, in clones of a toy source tree at different paths (each with its
deps folder inside), with one cache, and checks what was built, what came from the cache and
what the cache holds afterwards.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "deps"))
import stage_cache  # noqa: E402

# The toy stages: "toy" makes a library (its bytes from an input file and a
# setting), a config script that names the deps folder, a link and a file
# from a helper function; "addon" builds on it and runs the config script
# (a file of the deps folder, which differs from clone to clone). A "fail"
# file in the deps folder makes "toy" fail halfway. Every build is counted in built.txt.
DRIVER = r"""
set -euo pipefail
say() { echo "deps: $*"; }
die() { echo "deps: error: $*" >&2; exit 1; }
DEPS_DIR=$1
HERE=$2/deps
mkdir -p "$DEPS_DIR"
PREFIX=$DEPS_DIR/prefix
. "$3/deps/stage.sh"
STAGE_OUTPUTS=prefix
TOY_OPTS=${TOY_OPTS:-plain}
eval "toy_helper() { echo '${TOY_HELPER:-one}' > \"\$PREFIX/share/helper.txt\"; }"
toy_build() {
  echo toy >> "$DEPS_DIR/built.txt"
  mkdir -p "$PREFIX/lib" "$PREFIX/bin" "$PREFIX/share"
  { cat "$HERE/toy.patch"; printf '\0%s' "$TOY_OPTS"; } > "$PREFIX/lib/libtoy.a"
  printf '#!/bin/sh\necho %s/include\n' "$PREFIX" > "$PREFIX/bin/toy-config"
  chmod 755 "$PREFIX/bin/toy-config"
  ln -sf libtoy.a "$PREFIX/lib/libtoy.so"
  toy_helper
  if [ -e "$DEPS_DIR/fail" ]; then echo half > "$PREFIX/lib/half.a"; false; fi
  echo done
}
stage toy "the toy" toy_build file:deps/toy.patch
TOY_CONFIG=$PREFIX/bin/toy-config
addon_build() {
  echo addon >> "$DEPS_DIR/built.txt"
  "$TOY_CONFIG" > /dev/null
  cat "$PREFIX/lib/libtoy.a" "$HERE/addon.c" > "$PREFIX/lib/libaddon.a"
}
stage addon "the addon" addon_build after:toy file:deps/addon.c
"""


class StageCache(unittest.TestCase):
    CLONES = ("a", "b", "c", "n", "noff", "nfile")

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qm-stage-")
        for c in self.CLONES:
            os.makedirs(os.path.join(self.tmp, c, "deps"))
        self.write("deps/toy.patch", "toy 1\n")
        self.write("deps/addon.c", "addon 1\n")
        with open(os.path.join(self.tmp, "driver.sh"), "w") as f:
            f.write(DRIVER)
        self.cache = os.path.join(self.tmp, "cache")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)
        shutil.rmtree(self.tmp + ".built", ignore_errors=True)

    def built_once(self):
        """Clone a built and its stages in the cache, the same for every case."""
        if not os.path.isdir(self.tmp + ".built"):
            self.run_deps("a")
            shutil.copytree(self.tmp, self.tmp + ".built", symlinks=True)
        shutil.rmtree(self.tmp)
        shutil.copytree(self.tmp + ".built", self.tmp, symlinks=True)

    def write(self, rel, text):  # in every clone
        for c in self.CLONES:
            with open(os.path.join(self.tmp, c, rel), "w") as f:
                f.write(text)

    def run_deps(self, clone, ok=True, **env):
        full = dict(os.environ, QUILLMOOR_CACHE=self.cache)
        full.update(env)
        p = subprocess.run(["bash", os.path.join(self.tmp, "driver.sh"), self.deps(clone),
                            os.path.join(self.tmp, clone), REPO],
                           env=full, capture_output=True, text=True, timeout=60)
        if ok:
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        else:
            self.assertNotEqual(p.returncode, 0, p.stdout + p.stderr)
        self.stderr = p.stderr
        return p.stdout

    def deps(self, clone):
        return os.path.join(self.tmp, clone, "build", "deps")

    def built(self, clone):
        try:
            with open(os.path.join(self.deps(clone), "built.txt")) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def entries(self):
        d = os.path.join(self.cache, "entries")
        return sorted(os.listdir(d)) if os.path.isdir(d) else []

    def entry(self, name):
        found = [e for e in self.entries() if e.startswith(name + "-")]
        self.assertEqual(len(found), 1, self.entries())
        return os.path.join(self.cache, "entries", found[0])

    @staticmethod
    def put(path, data):
        with open(path, "wb") as f:
            f.write(data)

    def read(self, clone, rel):
        with open(os.path.join(self.deps(clone), rel), "rb") as f:
            return f.read()

    def assert_toy_in(self, clone, opts=b"plain"):
        self.assertEqual(self.read(clone, "prefix/lib/libtoy.a"), b"toy 1\n\0" + opts)
        self.assertEqual(self.read(clone, "prefix/bin/toy-config").decode(),
                         "#!/bin/sh\necho %s/prefix/include\n" % self.deps(clone))
        self.assertTrue(os.access(os.path.join(self.deps(clone), "prefix/bin/toy-config"), os.X_OK))
        self.assertEqual(os.readlink(os.path.join(self.deps(clone), "prefix/lib/libtoy.so")), "libtoy.a")

    def test_another_clone_takes_the_stages_from_the_cache(self):
        out = self.run_deps("a")
        self.assertIn("deps: building the toy", out)
        self.assertRegex(out, r"deps: the toy built in \d+\.\d min")
        self.assertEqual(self.built("a"), ["toy", "addon"])
        self.assertEqual(len(self.entries()), 2)
        self.assertEqual(self.run_deps("a"), "")  # nothing to do
        out = self.run_deps("b")
        self.assertEqual(out, "deps: the toy from the cache\ndeps: the addon from the cache\n")
        self.assertEqual(self.built("b"), [])
        self.assert_toy_in("b")
        self.assertEqual(self.read("b", "prefix/lib/libaddon.a"), self.read("a", "prefix/lib/libaddon.a"))
        # b's files are its own: changed there, the cache and a third clone do not see it.
        with open(os.path.join(self.deps("b"), "prefix/lib/libtoy.a"), "ab") as f:
            f.write(b"spoilt in b")
        self.run_deps("c")
        self.assertEqual(self.built("c"), [])
        self.assert_toy_in("c")
        # A file of the stage gone from the deps folder: taken again.
        os.unlink(os.path.join(self.deps("c"), "prefix/bin/toy-config"))
        self.assertEqual(self.run_deps("c"), "deps: the toy from the cache\n")
        self.assert_toy_in("c")

    def test_a_changed_input_makes_a_new_key(self):
        # (change, environment): each makes a fresh build of the stages it reaches.
        cases = [
            ("the stage's input file", lambda: self.write("deps/toy.patch", "toy 2\n"), {}, ["toy", "addon"]),
            ("a setting the stage uses", None, {"TOY_OPTS": "other"}, ["toy", "addon"]),
            ("a function the stage calls", None, {"TOY_HELPER": "two"}, ["toy", "addon"]),
            ("the later stage's own file", lambda: self.write("deps/addon.c", "addon 2\n"), {}, ["addon"]),
        ]
        for what, change, env, rebuilt in cases:
            with self.subTest(what):
                self.built_once()
                before = self.entries()
                if change:
                    change()
                self.run_deps("a", **env)
                self.assertEqual(self.built("a"), ["toy", "addon"] + rebuilt)
                self.assertEqual(len(self.entries()), len(before) + len(rebuilt))
                self.assertTrue(set(before) < set(self.entries()))
                # Another clone with the same change takes it from the cache.
                self.run_deps("b", **env)
                self.assertEqual(self.built("b"), [])

    def test_a_spoilt_entry_is_built_again(self):
        def lose(rel):
            return lambda e: os.unlink(os.path.join(e, rel))

        def cut(rel, keep):
            def f(e):
                with open(os.path.join(e, rel), "rb") as fh:
                    data = fh.read()
                with open(os.path.join(e, rel), "wb") as fh:
                    fh.write(data[:keep(len(data))])
            return f

        def same_size(e):
            with open(os.path.join(e, "files/prefix/lib/libtoy.a"), "r+b") as fh:
                fh.write(b"T")

        cases = [
            ("no manifest", lose("manifest")),
            ("the manifest cut short", cut("manifest", lambda n: n - 12)),
            ("no files", lambda e: shutil.rmtree(os.path.join(e, "files"))),
            ("a file missing", lose("files/prefix/bin/toy-config")),
            ("a truncated file", cut("files/prefix/lib/libtoy.a", lambda n: n // 2)),
            ("a changed byte", same_size),
            ("a link missing", lose("files/prefix/lib/libtoy.so")),
            ("a manifest that is not text", lambda e: self.put(os.path.join(e, "manifest"), b"\xff\xfe\n")),
        ]
        for what, spoil in cases:
            with self.subTest(what):
                self.built_once()
                spoil(self.entry("toy"))
                out = self.run_deps("b")
                self.assertIn("deps: the cache's toy is spoilt", out)
                self.assertIn("deps: building the toy", out)
                self.assertEqual(self.built("b"), ["toy"])
                self.assert_toy_in("b")
                # The new build replaced the entry: it is whole again.
                with open(os.path.join(self.deps("b"), "toy.stamp")) as f:
                    key = f.read().strip()
                self.assertEqual(stage_cache.restore(self.cache, "toy", key, self.deps("c"), self.tmp + "/c"), 0)
                self.assert_toy_in("c")

    def test_a_failing_stage_leaves_nothing_in_the_cache(self):
        os.makedirs(self.deps("a"))
        open(os.path.join(self.deps("a"), "fail"), "w").close()
        err = self.run_deps("a", ok=False)
        self.assertIn("deps: building the toy", err)
        self.assertEqual(self.entries(), [])
        self.assertEqual(os.listdir(os.path.join(self.cache, "tmp")) if os.path.isdir(
            os.path.join(self.cache, "tmp")) else [], [])
        self.assertFalse(os.path.exists(os.path.join(self.deps("a"), "toy.stamp")))
        os.unlink(os.path.join(self.deps("a"), "fail"))
        self.run_deps("a")
        self.assertEqual(self.built("a"), ["toy", "toy", "addon"])
        # The half-made file of the failed build is no stage's: gone.
        self.assertFalse(os.path.exists(os.path.join(self.deps("a"), "prefix/lib/half.a")))
        self.run_deps("b")
        self.assertEqual(self.built("b"), [])

    def test_two_clones_filling_one_key_at_once(self):
        env = dict(os.environ, QUILLMOOR_CACHE=self.cache)
        runs = [subprocess.Popen(["bash", os.path.join(self.tmp, "driver.sh"), self.deps(c),
                                  os.path.join(self.tmp, c), REPO],
                                 env=env, stdout=subprocess.DEVNULL) for c in ("a", "b")]
        self.assertEqual([r.wait(timeout=60) for r in runs], [0, 0])
        self.assertEqual(len(self.entries()), 2)
        self.assertEqual(os.listdir(os.path.join(self.cache, "tmp")), [])
        self.run_deps("c")
        self.assertEqual(self.built("c"), [])
        self.assert_toy_in("c")

    def test_no_cache_and_emptying_it(self):
        # (clone, QUILLMOOR_CACHE, what is said of it): none asked for is
        # not said; one that cannot be written (under a file) is, once.
        unusable = os.path.join(self.tmp, "a-file", "cache")
        open(os.path.join(self.tmp, "a-file"), "w").close()
        cases = [("n", "", ""), ("noff", "off", ""),
                 ("nfile", unusable, "deps: no cache is used: %s cannot be written; "
                  "QUILLMOOR_CACHE=DIR names another\n" % unusable)]
        for clone, off, said in cases:
            with self.subTest(QUILLMOOR_CACHE=off):
                self.run_deps(clone, QUILLMOOR_CACHE=off)
                self.assertEqual(self.built(clone), ["toy", "addon"])
                self.assertFalse(os.path.exists(self.cache))
                self.assertEqual(self.stderr, said)
        self.run_deps("a")
        p = subprocess.run([os.path.join(REPO, "deps", "stage.sh"), "clean-cache"],
                           env=dict(os.environ, QUILLMOOR_CACHE=self.cache), capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(self.entries(), [])
        self.run_deps("b")
        self.assertEqual(self.built("b"), ["toy", "addon"])


if __name__ == "__main__":
    unittest.main()
