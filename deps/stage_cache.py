#!/usr/bin/env python3
"""The file work of the dependency cache (deps/stage.sh drives it).

A cache entry is CACHE/entries/NAME-KEY/: files/ (a stage's outputs, by
their paths under the deps folder), manifest (one line a file: checksum,
size, mode; one a link; then "end COUNT") and key.txt (what the key was
made from). Paths of the deps folder and of the source tree inside text
files are stored as placeholders and put back for the folder that takes
the entry. An entry is made in CACHE/tmp and renamed into place whole;
it is used only when every file matches the manifest.

  stage_cache.py publish CACHE NAME KEY DEPS_DIR ROOT KEYFILE < paths
  stage_cache.py restore CACHE NAME KEY DEPS_DIR ROOT
        exit 0: restored; 1: no entry; 2: the entry was spoilt (removed)
  stage_cache.py record DEPS_DIR NAME < paths   (the stage's local list)
  stage_cache.py check DEPS_DIR NAME            exit 0: the files are there
  stage_cache.py clear DEPS_DIR NAME DIR...      only other stages' files stay
  stage_cache.py clean CACHE
"""
import hashlib
import os
import shutil
import stat
import sys
import tempfile

DEPS_MARK = b"@QUILLMOOR_DEPS_DIR@"
ROOT_MARK = b"@QUILLMOOR_SOURCE_DIR@"


class Spoilt(Exception):
    pass


def entry_dir(cache, name, key):
    return os.path.join(cache, "entries", "%s-%s" % (name, key))


def to_marks(data, deps, root):
    data = data.replace(deps, DEPS_MARK)
    return data.replace(root + b"/", ROOT_MARK + b"/")


def from_marks(data, deps, root):
    return data.replace(DEPS_MARK, deps).replace(ROOT_MARK, root)


def read_paths():
    paths = []
    for line in sys.stdin.read().splitlines():
        if not line:
            continue
        if "\t" in line or line.startswith("/") or ".." in line.split("/"):
            raise SystemExit("stage_cache: bad path %r" % line)
        paths.append(line)
    return sorted(set(paths))


def write_local_list(deps_dir, name, rows):
    """NAME.files: what the stage put in this deps folder (size, or a link)."""
    tmp = os.path.join(deps_dir, name + ".files.tmp")
    with open(tmp, "w") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")
        f.write("end\t%d\n" % len(rows))
    os.replace(tmp, os.path.join(deps_dir, name + ".files"))


def local_rows(deps_dir, paths):
    rows = []
    for p in paths:
        st = os.lstat(os.path.join(deps_dir, p))
        if stat.S_ISLNK(st.st_mode):
            rows.append(("l", p))
        else:
            rows.append(("f", str(st.st_size), p))
    return rows


def publish(cache, name, key, deps_dir, root, keyfile):
    paths = read_paths()
    deps_b, root_b = os.fsencode(deps_dir), os.fsencode(root)
    final = entry_dir(cache, name, key)
    if os.path.isdir(final):
        return
    os.makedirs(os.path.join(cache, "entries"), exist_ok=True)
    os.makedirs(os.path.join(cache, "tmp"), exist_ok=True)
    tmp = tempfile.mkdtemp(prefix=name + ".", dir=os.path.join(cache, "tmp"))
    try:
        lines = []
        for p in paths:
            src = os.path.join(deps_dir, p)
            dst = os.path.join(tmp, "files", p)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            st = os.lstat(src)
            if stat.S_ISLNK(st.st_mode):
                target = os.fsencode(os.readlink(src))
                marked = to_marks(target, deps_b, root_b)
                os.symlink(marked, dst)
                lines.append("l\t%s\t%s" % (os.fsdecode(marked), p))
                continue
            if not stat.S_ISREG(st.st_mode):
                raise SystemExit("stage_cache: %s is not a file" % src)
            with open(src, "rb") as f:
                data = f.read()
            marked = 0
            if b"\0" not in data:  # text: its paths become placeholders
                text = to_marks(data, deps_b, root_b)
                marked, data = int(text != data), text
            with open(dst, "wb") as f:
                f.write(data)
            mode = stat.S_IMODE(st.st_mode)
            os.chmod(dst, mode)
            lines.append("f\t%s\t%d\t%o\t%d\t%s"
                         % (hashlib.sha256(data).hexdigest(), len(data), mode, marked, p))
        shutil.copyfile(keyfile, os.path.join(tmp, "key.txt"))
        with open(os.path.join(tmp, "manifest"), "w") as f:
            f.write("".join(l + "\n" for l in lines) + "end\t%d\n" % len(lines))
            f.flush()
            os.fsync(f.fileno())
        try:
            os.rename(tmp, final)
            tmp = None
        except OSError:
            pass  # another build published the same key first: its entry stays
    finally:
        if tmp:
            shutil.rmtree(tmp, ignore_errors=True)


def read_manifest(entry):
    try:
        with open(os.path.join(entry, "manifest")) as f:
            lines = f.read().split("\n")
    except (OSError, UnicodeDecodeError) as e:
        raise Spoilt("no readable manifest (%s)" % e)
    if lines[-1] != "":
        raise Spoilt("the manifest is cut short")
    lines.pop()
    if not lines or not lines[-1].startswith("end\t"):
        raise Spoilt("the manifest is cut short")
    rows = [l.split("\t") for l in lines[:-1]]
    if lines[-1] != "end\t%d" % len(rows):
        raise Spoilt("the manifest's count is wrong")
    for r in rows:
        if not ((r[0] == "f" and len(r) == 6) or (r[0] == "l" and len(r) == 3)):
            raise Spoilt("a bad manifest line: %r" % "\t".join(r))
        p = r[-1]
        if p.startswith("/") or ".." in p.split("/") or not p:
            raise Spoilt("a bad path in the manifest: %r" % p)
    return rows


def discard(cache, entry):
    """Takes a spoilt entry out of the cache (renamed first, so at once)."""
    try:
        os.makedirs(os.path.join(cache, "tmp"), exist_ok=True)
        gone = tempfile.mkdtemp(prefix="spoilt.", dir=os.path.join(cache, "tmp"))
        os.rename(entry, os.path.join(gone, "entry"))
        shutil.rmtree(gone, ignore_errors=True)
    except OSError:
        shutil.rmtree(entry, ignore_errors=True)


def restore(cache, name, key, deps_dir, root):
    entry = entry_dir(cache, name, key)
    if not os.path.isdir(entry):
        return 1
    deps_b, root_b = os.fsencode(deps_dir), os.fsencode(root)
    staged = []  # (temporary, final) in the deps folder
    try:
        rows = read_manifest(entry)
        for r in rows:
            p = r[-1]
            src = os.path.join(entry, "files", p)
            dst = os.path.join(deps_dir, p)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            tmp = "%s.qm-restore.%d" % (dst, os.getpid())
            if r[0] == "l":
                try:
                    target = os.fsencode(os.readlink(src))
                except OSError as e:
                    raise Spoilt("%s: %s" % (p, e))
                if os.fsdecode(target) != r[1]:
                    raise Spoilt("%s: the link is not the manifest's" % p)
                os.symlink(from_marks(target, deps_b, root_b), tmp)
                staged.append((tmp, dst))
                continue
            _, want, size, mode, marked, _ = r
            try:
                with open(src, "rb") as f:
                    data = f.read()
            except OSError as e:
                raise Spoilt("%s: %s" % (p, e))
            if len(data) != int(size) or hashlib.sha256(data).hexdigest() != want:
                raise Spoilt("%s does not match the manifest" % p)
            with open(tmp, "wb") as f:
                staged.append((tmp, dst))
                f.write(from_marks(data, deps_b, root_b) if marked == "1" else data)
            os.chmod(tmp, int(mode, 8))
    except Spoilt as e:
        for tmp, _ in staged:
            os.unlink(tmp)
        print("deps: the cache's %s is spoilt (%s): building it" % (name, e), flush=True)
        discard(cache, entry)
        return 2
    except BaseException:
        for tmp, _ in staged:
            if os.path.lexists(tmp):
                os.unlink(tmp)
        raise
    for tmp, dst in staged:
        if os.path.isdir(dst) and not os.path.islink(dst):
            shutil.rmtree(dst)
        os.replace(tmp, dst)
    write_local_list(deps_dir, name, local_rows(deps_dir, [r[-1] for r in rows]))
    return 0


def check(deps_dir, name):
    try:
        with open(os.path.join(deps_dir, name + ".files")) as f:
            lines = f.read().splitlines()
    except OSError:
        return 1
    if not lines or lines[-1] != "end\t%d" % (len(lines) - 1):
        return 1
    for line in lines[:-1]:
        r = line.split("\t")
        try:
            st = os.lstat(os.path.join(deps_dir, r[-1]))
        except OSError:
            return 1
        if r[0] == "f" and (not stat.S_ISREG(st.st_mode) or st.st_size != int(r[1])):
            return 1
        if r[0] == "l" and not stat.S_ISLNK(st.st_mode):
            return 1
    return 0


def clear(deps_dir, name, *dirs):
    """Before a stage is built or taken from the cache: the output folders
    keep only the files of the other stages, so that every file the stage
    leaves there is its own."""
    owned = set()
    for f in os.listdir(deps_dir):
        if f.endswith(".files") and f != name + ".files":
            with open(os.path.join(deps_dir, f)) as fh:
                owned.update(l.split("\t")[-1] for l in fh.read().splitlines()[:-1])
    if os.path.lexists(os.path.join(deps_dir, name + ".files")):
        os.unlink(os.path.join(deps_dir, name + ".files"))
    for d in dirs:
        for top, subdirs, files in os.walk(os.path.join(deps_dir, d)):
            for f in files + [s for s in subdirs if os.path.islink(os.path.join(top, s))]:
                path = os.path.join(top, f)
                if os.path.relpath(path, deps_dir) not in owned:
                    os.unlink(path)


def clean(cache):
    for sub in ("entries", "tmp"):
        shutil.rmtree(os.path.join(cache, sub), ignore_errors=True)


def main(argv):
    cmd, args = argv[1], argv[2:]
    if cmd == "publish":
        publish(*args)
        return 0
    if cmd == "restore":
        return restore(*args)
    if cmd == "record":
        deps_dir, name = args
        write_local_list(deps_dir, name, local_rows(deps_dir, read_paths()))
        return 0
    if cmd == "check":
        return check(*args)
    if cmd == "clear":
        clear(*args)
        return 0
    if cmd == "clean":
        clean(*args)
        return 0
    raise SystemExit("stage_cache: unknown command %s" % cmd)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
