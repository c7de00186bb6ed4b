"""Scripted runs of the whole game, headless on the simulated console.

    python3 e2e_test.py CASE

runs one case in a run folder of its own and exits 0 when it holds.

Times in the scripts are ms since power-on; every run first waits 3 s for
the start-up. What the console does with a script that the cases rely on:
a change is applied no earlier than its time and only once the game has
read the state before it through two joystick polls (each poll reads the
stick's port first, then the buttons'). A stick change and its undoing at
the same time are therefore seen by exactly two polls, a button's by one.
On the title such a stick tap moves the cursor two rows; B together with
the stick chooses the row the stick's first read moved to, and the
stick's second read acts on the screen B opened. The changes written for
one time start together, in one poll, and none of a later time goes
before them: a game that polls late sees them as written all the same.
"""
import errno
import os
import pwd
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qmrun  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

HEADER = ("Quillmoor2X v1.1-3 log file\n" + "-" * 45 + "\n\n"
          "\nInit game:\n initializing allegro\n setting up timers\n setting color depth (8)\n"
          " installing sound\n allocating memory buffers\n creating hisc table\n loading game data\n")
RESET = "  *** failed, resetting to defaults\n"
TO_DATA = " entering gfx mode\n loading data\n"
INIT_OK = " installing keyboard\n installing joystick\n init OK!\n"
FAILED = "  *** failed\n"
NEW_GAME = "\nStarting new game.\n"


def exit_lines(saving):
    return ("\nExit game:\n destroying bitmaps\n unloading graphics\n unloading sounds\n"
            + (" saving game data\n" if saving else "") + " destroy hisc table\n exiting allegro\n")


def level_section(n):
    """The section of one level built; a map rejected for its pockets is
    made again, as often as it takes."""
    return (re.escape("\nStarting level (%d).\n  creating player\n" % n)
            + "(?:  creating map\n    creating tiles\n    \\* map has pockets, must be recreated\n)*"
            + re.escape("  creating map\n    creating tiles\n  creating zombies\n  creating humans\n"
                        "  starting game play\n  starting music\n    ok\n"))


def without_sound_failure(log):
    """Whether this machine's sound installs is not ours to say."""
    return log.replace(" installing sound\n" + FAILED, " installing sound\n", 1)


# The parts of a log: literal text, or a level section by its number.
def log_pattern(*parts):
    return "".join(level_section(p) if isinstance(p, int) else re.escape(p) for p in parts)


class Failure(Exception):
    pass


class Skip(Exception):
    pass


SKIPPED = 77  # the exit status CTest takes for a skipped test


def check(cond, what):
    if not cond:
        raise Failure(what)


def check_equal(got, want, what):
    if got != want:
        raise Failure("%s:\n  got:  %r\n  want: %r" % (what, got, want))


def check_log(outcome, *parts):
    check(outcome.log is not None, "no log.txt")
    log = without_sound_failure(outcome.log)
    if not re.fullmatch(log_pattern(*parts), log):
        raise Failure("log.txt is not as expected:\n" + log)


def check_no_sound_library_lines(outcome):
    """The host's sound library says nothing on standard error of its own:
    the console keeps its lines off it."""
    if outcome.stderr is not None:
        lines = [l for l in outcome.stderr.splitlines() if l.startswith("ALSA lib ")]
        check(not lines, "the sound library's lines on standard error: %r" % lines)


def check_normal_end(outcome):
    check_equal(outcome.status, 0, "exit status")
    check_equal(outcome.stdout, "", "standard output")
    check_no_sound_library_lines(outcome)
    check(outcome.trace in (None, ""), "trace log: %r" % outcome.trace)
    if outcome.handover is not None:
        # On the kernel the menu program replaced the game, its counters
        # with it: what the menu inherited is checked instead (qmrun).
        return
    # The drivers waited for the blitter, kept to aligned registers, and
    # left no descriptor that a started program would inherit.
    check(outcome.console is not None, "no counters from the console")
    for name in ("blit-busy-writes", "unaligned-accesses", "inheritable-descriptors"):
        check_equal(outcome.console.get(name), 0, "console: " + name)


def seed_table(folder, entries):
    return folder.seed_game_data(1, 150, 0.5, entries)


HIGH_TABLE = [("Quillmoor", 400000, 8), ("Tin Kettle Studio", 200000, 6), ("Pekka Vrenk", 100000, 4),
              ("Pim the Pelicanist", 50000, 2), ("Rufus the Raincoat", 10000, 1)]
LOW_TABLE = [("Ewan", 5, 1), ("Maud", 4, 1), ("Ivor", 3, 1), ("Nell", 2, 1), ("Otto", 1, 1)]


def table_of(game_data):
    """The five (name, score, level) entries of a game data file."""
    out = []
    for i in range(5):
        at = 16 + 44 * i
        name = game_data[at:at + 32].split(b"\0")[0].decode("latin-1")
        score, lvl = struct.unpack("<II", game_data[at + 32:at + 40])
        out.append((name, score, lvl))
    return out


def settings_of(game_data):
    win, vol = struct.unpack("<ii", game_data[:8])
    hi, lo = struct.unpack("<II", game_data[8:16])
    (music,) = struct.unpack("<d", struct.pack("<Q", hi << 32 | lo))
    return win, vol, music


def expected_picture(screen, run_folder=None):
    """The LCD picture of a menu screen as the game's own code draws it."""
    out = os.path.join(os.environ.get("QM_RUNS", "/tmp"), "expected-%s-%d.ppm" % (screen, os.getpid()))
    args = qmrun.command(os.environ["QM_EXPECT_SCREEN"]) + [out, screen, qmrun.RUN_DATA]
    if run_folder:
        args.append(run_folder)
    subprocess.run(args, check=True, timeout=60)
    with open(out, "rb") as f:
        data = f.read()
    os.remove(out)
    head = data.split(b"\n", 3)
    w, h = map(int, head[1].split())
    return w, h, head[3]


def check_picture(outcome, shot, screen, run_folder=None):
    got = outcome.shot(shot)
    want = expected_picture(screen, run_folder)
    if got != want:
        w, _, a = got
        b = want[2]
        diff = [i // 3 for i in range(0, min(len(a), len(b)), 3) if a[i:i + 3] != b[i:i + 3]]
        where = "%d pixels differ, first at (%d, %d)" % (len(diff), diff[0] % w, diff[0] // w) if diff else "size"
        raise Failure("%s is not the %s screen the game draws: %s" % (shot, screen, where))


def quit_from_title(at):
    """R and L together: the first read goes to QUIT, the second quits."""
    return "%d press R L\n%d release R L\n" % (at, at + 200)


def walk(name):
    with open(os.path.join(HERE, "scripts", name)) as f:
        return f.read()


# --- the cases ---------------------------------------------------------------

def road_of_one_event():
    """PLAY from the title builds level 1 and plays it."""
    run = qmrun.RunFolder("road_of_one_event")
    run.add_datafiles()
    # The shots run by the wall clock, and a loaded machine can hold the
    # console's thread or the game back for half a second: two shots then
    # fall into one frame. The later shots span two seconds.
    later = ["later%d.png" % i for i in range(4)]
    script = "3000 press B\n3300 release B\n10000 shot play.png\n"
    script += "".join("%d shot %s\n" % (10500 + 500 * i, n) for i, n in enumerate(later))
    o = run.run(script + "12100 exit 0\n", seconds=1)
    check_normal_end(o)
    check_log(o, HEADER, RESET, TO_DATA, INIT_OK, NEW_GAME, 1)
    play = o.shot("play.png")
    title = expected_picture("title")
    check(play != title, "the title is still shown")
    check(any(o.shot(n) != play for n in later), "the level stands still")


def level_completed():
    """Level 1 completed by the player's brains and level 2 built."""
    run = qmrun.RunFolder("level_completed")
    run.add_datafiles()
    # Level 2 starts some 17 s in and the walk survives its first 40 s; A
    # pauses it and the X still held quits from the pause screen.
    script = walk("level_walk.script") + "30000 press A\n31000 release A\n32000 stick centre\n"
    script += "35000 shot title.png\n"
    o = run.run(script + quit_from_title(36000), seconds=1007)
    check_normal_end(o)
    check_log(o, HEADER, RESET, TO_DATA, INIT_OK, NEW_GAME, 1, 2, exit_lines(True))
    check_picture(o, "title.png", "title")


def lost_game_ended_with_a():
    """A lost game ended with A goes back to the title; a score below the
    table's is not offered."""
    run = qmrun.RunFolder("lost_game_ended_with_a")
    run.add_datafiles()
    table = seed_table(run, HIGH_TABLE)
    script = walk("lost_walk.script") + "20000 shot playing.png\n"
    # The stick, left where the walk ended, is let go before the title.
    script += "40000 shot lost.png\n40500 press A\n41500 release A\n42000 stick centre\n"
    script += "45000 shot title.png\n"
    o = run.run(script + quit_from_title(46000), seconds=1003)
    check_normal_end(o)
    check_log(o, HEADER, TO_DATA, INIT_OK, NEW_GAME, 1, exit_lines(True))
    check(o.shot("lost.png") != o.shot("playing.png"), "the lost game looks like the game in play")
    check_picture(o, "title.png", "title")
    check_equal(o.game_data, table, "game data file")


def pause_and_quit():
    """A pauses the game, X quits from the pause screen back to the title."""
    run = qmrun.RunFolder("pause_and_quit")
    run.add_datafiles()
    # A is held well past the level's banner, which would swallow it.
    script = ("3000 press B\n3300 release B\n"
              "10000 press A\n14000 release A\n14500 shot paused.png\n15500 shot still.png\n"
              "16000 tap X 200\n20000 shot title.png\n")
    o = run.run(script + quit_from_title(21000), seconds=1)
    check_normal_end(o)
    check_log(o, HEADER, RESET, TO_DATA, INIT_OK, NEW_GAME, 1, exit_lines(True))
    check_equal(o.shot("paused.png"), o.shot("still.png"), "the paused world")
    check(o.shot("paused.png") != expected_picture("title"), "not paused in play")
    check_picture(o, "title.png", "title")


# The game data file that options_saved leaves, as the host build writes
# it: the ARM builds must write the very same bytes.
OPTIONS_SAVED_FILE = bytes.fromhex(
    "01000000640000003333e33f33333333"  # window 1, sound 100, music 0.6 (high word first)
    # the default table: name, score, level, check value
    "5175696c6c6d6f6f720000000000000000000000000000000000000000000000" "801a060008000000f62fcc44"
    "54696e204b6574746c652053747564696f000000000000000000000000000000" "400d030006000000de2b16c3"
    "50656b6b61205672656e6b000000000000000000000000000000000000000000" "a086010004000000062850c8"
    "50696d207468652050656c6963616e6973740000000000000000000000000000" "50c3000002000000f142ffc6"
    "527566757320746865205261696e636f61740000000000000000000000000000" "10270000010000001641b5f7")


def options_saved():
    """The volumes changed in OPTIONS are in the game data file, and the
    next run reads them back."""
    run = qmrun.RunFolder("options_saved")
    run.add_datafiles()
    script = (
        "3000 stick down\n3000 stick centre\n"  # two rows: SCORES
        # B with the stick: down to OPTIONS, which B opens; the stick's
        # second read goes on to MUSIC VOL.
        "4500 press B\n4500 stick down\n4500 release B\n4500 stick centre\n"
        "8000 stick right\n8000 stick centre\n"  # music: the step reads the stick again: once
        "9000 stick up-left\n9000 stick centre\n"  # SOUND VOL, one step of 25 down on the push
        "9500 stick left\n9500 stick centre\n"  # and one more
        "10000 shot options.png\n"
        "11000 stick down\n11000 stick centre\n"  # two rows: BACK
        "12000 press B\n12000 release B\n")
    script += quit_from_title(14000)
    first = run.run(script, seconds=1)
    check_normal_end(first)
    check_log(first, HEADER, RESET, TO_DATA, INIT_OK, exit_lines(True))
    check(first.game_data is not None, "no game data file")
    check_equal(settings_of(first.game_data), (1, 100, 0.5 + 0.1), "settings saved")
    check_equal(first.game_data.hex(), OPTIONS_SAVED_FILE.hex(), "the game data file, byte for byte")

    second = run.run(quit_from_title(3000), seconds=1)
    check_normal_end(second)
    check_log(second, HEADER, TO_DATA, INIT_OK, exit_lines(True))
    check_equal(second.game_data, first.game_data, "game data file of the second run")


# Two rows down to SCORES and B.
TO_SCORES = "3000 stick down\n3000 stick centre\n4500 press B\n4500 release B\n"


def help_and_scores():
    """SCORES and HELP reached from the title show what the game draws."""
    run = qmrun.RunFolder("help_and_scores")
    run.add_datafiles()
    script = TO_SCORES + "7000 shot scores.png\n"
    # B goes back to the title on SCORES; there B with the stick up takes HELP.
    script += "8000 press B\n8000 release B\n"
    script += "10500 press B\n10500 stick up\n10500 release B\n10500 stick centre\n"
    script += "13500 shot help.png\n14000 press B\n14000 release B\n"
    o = run.run(script + quit_from_title(16500), seconds=1)
    check_normal_end(o)
    check_log(o, HEADER, RESET, TO_DATA, INIT_OK, exit_lines(True))
    check_picture(o, "scores.png", "scores")
    check_picture(o, "help.png", "help")


def quit_through_credits():
    """QUIT, walked to with the stick, shows the credits and ends the run."""
    run = qmrun.RunFolder("quit_through_credits")
    run.add_datafiles()
    script = ("3000 stick down\n3000 stick centre\n4500 stick down\n4500 stick centre\n"
              "6000 shot quit.png\n6500 press B\n6500 release B\n9000 shot credits.png\n")
    o = run.run(script, seconds=1)
    check_normal_end(o)
    check_log(o, HEADER, RESET, TO_DATA, INIT_OK, exit_lines(True))
    check(o.shot("quit.png") != expected_picture("title"), "the cursor did not move")
    check_picture(o, "credits.png", "credits")
    check(o.game_data is not None and len(o.game_data) == 236, "game data file saved")


def high_score_entry():
    """A name typed with the stick and buttons goes into the table, on the
    scores screen and into the next run."""
    run = qmrun.RunFolder("high_score_entry")
    run.add_datafiles()
    seed_table(run, LOW_TABLE)
    script = walk("lost_walk.script") + "40500 press A\n41500 release A\n"
    # The entry: B takes "a"; up twice gives "c", right takes it; X erases
    # it; down gives "b", B takes it; Start confirms.
    script += ("44000 stick centre\n"
               "44500 tap B 100\n"
               "45000 stick up\n45100 stick centre\n45500 stick up\n45600 stick centre\n"
               "46000 stick right\n46100 stick centre\n"
               "46500 shot typing.png\n"
               "47000 tap X 100\n"
               "47500 stick down\n47600 stick centre\n"
               "48000 tap B 100\n"
               "48500 tap Start 100\n"
               "52000 shot scores.png\n"
               "53000 press B\n53000 release B\n") + quit_from_title(55500)
    first = run.run(script, seconds=1003)
    check_normal_end(first)
    check_log(first, HEADER, TO_DATA, INIT_OK, NEW_GAME, 1, exit_lines(True))
    table = table_of(first.game_data)
    check_equal(table[0][0], "ab", "the name entered")
    check(table[0][1] > 5 and table[0][2] == 1, "the entry's score and level: %r" % (table[0],))
    check_equal(table[1:], LOW_TABLE[:4], "the rest of the table")
    check_picture(first, "scores.png", "scores", run.path)

    second = run.run(TO_SCORES + "7000 shot scores.png\n8000 press B\n8000 release B\n"
                     + quit_from_title(10500), seconds=1)
    check_normal_end(second)
    check_log(second, HEADER, TO_DATA, INIT_OK, exit_lines(True))
    check_equal(second.game_data, first.game_data, "game data file of the second run")
    check_equal(second.shot("scores.png"), first.shot("scores.png"), "scores screen of the next run")


def check_failed_data_load(o, table):
    check_equal(o.status, 255, "exit status")
    check_equal(o.stdout, "", "standard output")
    check_log(o, HEADER, TO_DATA, FAILED, exit_lines(False))
    trace = o.trace or ""
    first = trace.find("Quillmoor2X:\nFailed to load data.")
    check(first >= 0 and trace.find("Quillmoor2X:\nFailed to init game.", first) > first,
          "messages in the trace log: %r" % trace)
    check_equal(o.game_data, table, "game data file")
    check(not os.path.exists(os.path.join(o.folder, "data", "quillmoor.tmp")), "a temporary file is left")
    if o.stderr is not None:
        # The game says nothing on the terminal; the console names its trace log.
        line = "gp2x-sim: the program ended with status 255; its messages are in %s" % \
            os.path.join(o.folder, qmrun.TRACE)
        check(line in o.stderr.splitlines(), "standard error: %r" % o.stderr)


def corrupt_datafile():
    """A datafile cut short, not a datafile at all, or missing (the game
    started from another folder) ends the start-up."""
    def cut(b):
        return b[:len(b) // 2]

    def garbage(b):
        return bytes((i * 7919 + 13) & 255 for i in range(len(b)))

    def missing(b):
        return None

    cases = [("gfx.dat", cut), ("sfx.dat", cut), ("gfx.dat", garbage), ("sfx.dat", garbage),
             ("gfx.dat", missing)]
    for name, spoil in cases:
        run = qmrun.RunFolder("corrupt_datafile_%s_%s" % (name.split(".")[0], spoil.__name__))
        run.add_datafiles()
        table = seed_table(run, HIGH_TABLE)
        path = run.file("data/" + name)
        with open(path, "rb") as f:
            content = spoil(f.read())
        if content is None:
            os.remove(path)
        else:
            run.write("data/" + name, content)
        o = run.run(quit_from_title(3000), seconds=1)
        try:
            check_failed_data_load(o, table)
        except Failure as e:
            raise Failure("%s %s: %s" % (name, spoil.__name__, e))


def unusable_object():
    """A datafile whose objects hold together but hold what the game or the
    libraries cannot use ends the start-up as a spoilt one does."""
    def module(tag):
        header = bytearray(1080)
        header[950] = 1  # the song length
        return bytes(header) + tag + bytes(1024)

    cases = [
        ("gfx.dat", 0, bytes(768), "a main palette of 256 entries of three bytes"),
        ("gfx.dat", 6, struct.pack(">hH", 0, 0), "a menu font of no ranges"),
        ("gfx.dat", 9, struct.pack(">hHH", 16, 65535, 32769), "a sheet too big for an int"),
        ("sfx.dat", 3, struct.pack(">hHI", 8, 22050, 1 << 31), "a sample of length 2^31 without its bytes"),
        ("sfx.dat", 0, module(b"FLT8"), "music tagged FLT8"),
    ]
    for name, index, content, what in cases:
        run = qmrun.RunFolder("unusable_object_%s_%d" % (name.split(".")[0], index))
        run.add_datafiles()
        table = seed_table(run, HIGH_TABLE)
        run.write("object.bin", content)
        subprocess.run(qmrun.command(os.environ["QM_EDIT_DATAFILE"])
                       + [run.file("data/" + name), str(index), run.file("object.bin")],
                       check=True, timeout=60)
        o = run.run(quit_from_title(3000), seconds=1)
        try:
            check_failed_data_load(o, table)
        except Failure as e:
            raise Failure("%s: %s" % (what, e))


def wrong_password():
    """Datafiles packed under another password end the start-up."""
    for names in (("gfx.dat",), ("sfx.dat",)):
        run = qmrun.RunFolder("wrong_password_" + names[0].split(".")[0])
        run.add_datafiles()
        table = seed_table(run, HIGH_TABLE)
        for n in names:
            with open(os.path.join(os.environ["QM_WRONG_DATA"], n), "rb") as f:
                run.write("data/" + n, f.read())
        o = run.run(quit_from_title(3000), seconds=1)
        try:
            check_failed_data_load(o, table)
        except Failure as e:
            raise Failure("%s: %s" % (names[0], e))


def as_nobody(run):
    """The user to run as where root would write anywhere; the game and the
    run folder must be within its reach."""
    if os.geteuid() != 0:
        return None
    probe = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                            "sh", "-c", 'test -x "$0" && test -r "$1"', qmrun.BINARY,
                            run.file("data/gfx.dat")], timeout=60)
    if probe.returncode != 0:
        raise Skip("user nobody cannot reach the game or the run folder from here")
    return ("nobody", "nogroup")


def read_only_folder():
    """In a run folder it cannot write to, the game plays without a log and
    leaves the game data file as it was."""
    run = qmrun.RunFolder("read_only_folder")
    run.add_datafiles()
    table = seed_table(run, LOW_TABLE)
    run.write("log.txt", "the previous run\n")
    run.write("script.txt", quit_from_title(3000))
    user = as_nobody(run)
    for d in (run.path, run.file("data"), run.file("shots")):
        os.chmod(d, 0o555)
    try:
        o = run.run(None, seconds=1, user=user)
    finally:
        for d in (run.path, run.file("data"), run.file("shots")):
            os.chmod(d, 0o755)
    check_normal_end(o)
    check_equal(o.log, "the previous run\n", "log.txt")
    check_equal(o.game_data, table, "game data file")
    check(not os.path.exists(run.file("data/quillmoor.tmp")), "a temporary file is left")


def read_only_data_folder():
    """In a data folder it cannot write to, the game data file that it can
    write is saved in place: here the defaults that took the place of an
    edited table."""
    run = qmrun.RunFolder("read_only_data_folder")
    run.add_datafiles()
    table = bytearray(run.seed_game_data(1, 100, 0.5, LOW_TABLE))
    table[16 + 32] ^= 1  # the first entry's score
    run.write("data/quillmoor.dat", bytes(table))
    user = as_nobody(run)
    if user:
        pw = pwd.getpwnam(user[0])
        for f in (run.path, run.file("shots"), run.file("data/quillmoor.dat")):
            os.chown(f, pw.pw_uid, pw.pw_gid)
    os.chmod(run.file("data"), 0o555)
    try:
        o = run.run(quit_from_title(3000), seconds=1, user=user)
    finally:
        os.chmod(run.file("data"), 0o755)
    check_normal_end(o)
    check_log(o, HEADER, RESET, TO_DATA, INIT_OK, exit_lines(True))
    check(o.game_data is not None and len(o.game_data) == 236, "game data file saved")
    check_equal(settings_of(o.game_data), (1, 150, 0.5), "settings saved")
    check(table_of(o.game_data) != LOW_TABLE, "the refused table is still in the file")
    check(not os.path.exists(run.file("data/quillmoor.tmp")), "a temporary file is left")


def window_refused():
    """A window asked for that cannot be opened, here on a display with no X
    server, stops the program at power-on (in the library's installation)
    with status 2 and the console's one line; the script, which would end
    the run with 0, never starts."""
    check(not os.path.exists("/tmp/.X11-unix/X99"), "an X server on :99")
    run = qmrun.RunFolder("window_refused")
    run.add_datafiles()
    o = run.run("0 exit 0\n", limit=60,
                env={"GP2X_SIM_DISPLAY": "window", "DISPLAY": ":99", "SDL_VIDEODRIVER": "x11"})
    check_equal(o.status, 2, "exit status")
    check_equal(o.stdout, "", "standard output")
    if o.stderr is not None:
        check_equal(o.stderr, "gp2x-sim: cannot open the window (SDL: x11 not available, DISPLAY ':99'); "
                    "GP2X_SIM_DISPLAY=none runs without one\n", "standard error")


def title_picture():
    """The title on the LCD is the picture the game draws in its buffer."""
    run = qmrun.RunFolder("title_picture")
    run.add_datafiles()
    o = run.run("4000 shot title.png\n" + quit_from_title(5000), seconds=1)
    check_normal_end(o)
    check_picture(o, "title.png", "title")


def read_pnm(path):
    with open(path, "rb") as f:
        data = f.read()
    head = data.split(b"\n", 3)
    w, h = map(int, head[1].split())
    return w, h, head[3]


def loading_picture():
    """During the start-up the LCD shows the compiled-in loading image, in
    its own palette, at (70, 100)."""
    run = qmrun.RunFolder("loading_picture")
    run.add_datafiles()
    out = run.file("loading.ppm")
    subprocess.run(qmrun.command(os.environ["QM_EXPECT_SCREEN"]) + [out, "loading"], check=True, timeout=60)
    iw, ih, image = read_pnm(out)
    _, _, mask = read_pnm(out + ".mask")
    # The loading screen lasts while the datafiles load, some tens of ms:
    # pictures as fast as the console takes them through the start-up.
    shots = "".join("%d shot s%05d.png\n" % (t, t) for t in range(0, 1000, 2))
    # The quit falls well after the start-up, which the shots slow down on a
    # loaded machine: both of its reads must come from the title.
    o = run.run(shots + quit_from_title(10000), seconds=1)
    check_normal_end(o)

    def shows_image(picture):
        w, _, rgb = picture
        for y in range(ih):
            for x in range(iw):
                if mask[y * iw + x]:
                    i = 3 * ((100 + y) * w + 70 + x)
                    j = 3 * (y * iw + x)
                    if rgb[i:i + 3] != image[j:j + 3]:
                        return False
        return True

    # The same picture gives the same file: look at each picture once.
    pictures = {}
    for name, path in o.shots.items():
        pictures.setdefault(qmrun.read_bytes(path), name)
    seen = [n for n in pictures.values() if shows_image(o.shot(n))]
    check(seen, "no picture of the start-up shows the loading image (%d taken, %d different)"
          % (len(o.shots), len(pictures)))


# --- datafiles beyond the loading budget, and not regular files --------------

HANDHELD_MEMORY_KB = 65536  # the address space of a program on the handheld


def datafile_bomb():
    """Within the handheld's memory, datafiles made to hold far more than they
    take on disk (an object after the game's own) end the start-up as a
    spoilt one does, and the game's own files load."""
    # Under the emulator, and in a sanitized build, the address space holds
    # far more than the game's own: there the runs go without the limit.
    with open(qmrun.BINARY, "rb") as f:
        sanitized = b"__asan_init" in f.read()
    limited = not (sanitized or qmrun.is_arm(qmrun.BINARY) or qmrun.guest.enabled())
    limit = HANDHELD_MEMORY_KB if limited else None
    cases = [("gfx.dat", "bitmap"), ("sfx.dat", "sample"), ("gfx.dat", "objects"),
             ("gfx.dat", "properties"), ("sfx.dat", "empty")]
    for name, kind in cases:
        run = qmrun.RunFolder("datafile_bomb_" + kind)
        run.add_datafiles()
        table = seed_table(run, HIGH_TABLE)
        subprocess.run(qmrun.command(os.environ["QM_HOSTILE_DATAFILE"]) + [run.file("data/" + name), kind],
                       check=True, timeout=60)
        o = run.run(quit_from_title(3000), seconds=1, limit=60, memory_kb=limit)
        try:
            check_failed_data_load(o, table)
        except Failure as e:
            raise Failure("%s in %s: %s" % (kind, name, e))
    run = qmrun.RunFolder("datafile_bomb_none")
    run.add_datafiles()
    o = run.run(quit_from_title(3000), seconds=1, limit=60, memory_kb=limit)
    check_normal_end(o)
    check_log(o, HEADER, RESET, TO_DATA, INIT_OK, exit_lines(True))


def datafile_fifo():
    """A FIFO at a datafile's name, which nothing writes to, is never waited
    on: the start-up ends as for a file that cannot be opened."""
    if qmrun.guest.enabled():
        raise Skip("the run folder is copied into the guest, and a FIFO cannot be")
    for name in ("gfx.dat", "sfx.dat"):
        run = qmrun.RunFolder("datafile_fifo_" + name.split(".")[0])
        run.add_datafiles()
        table = seed_table(run, HIGH_TABLE)
        os.remove(run.file("data/" + name))
        os.mkfifo(run.file("data/" + name))
        o = run.run(quit_from_title(3000), seconds=1, limit=60)
        try:
            check_failed_data_load(o, table)
        except Failure as e:
            raise Failure("%s: %s" % (name, e))


CASES = {f.__name__: f for f in (
    road_of_one_event, level_completed, lost_game_ended_with_a, pause_and_quit, options_saved,
    help_and_scores, quit_through_credits, high_score_entry, corrupt_datafile, unusable_object,
    wrong_password,
    read_only_folder, read_only_data_folder, window_refused, title_picture, loading_picture,
    datafile_bomb, datafile_fifo)}



# --- the game's own files on hostile ground ----------------------------------
# A FIFO or a link at the log, a link at the game data file, a full file
# system under the data folder, a kill in the middle of a save written in
# place, and the syncs before the hand-over to the menu.

def strace_or_skip():
    strace = shutil.which("strace")
    if not strace:
        raise Skip("no strace here")
    probe = subprocess.run([strace, "-qq", "-o", "/dev/null", "true"], capture_output=True, timeout=60)
    if probe.returncode != 0:
        raise Skip("strace cannot trace here: " + probe.stderr.decode("latin-1").strip())
    return strace


def traced_env():
    """A sanitized build's leak check cannot run under strace's ptrace. With
    QM_STARTUP_CALLS (a library that makes, at start-up, the calls a
    desktop's sound client makes) the runs take it preloaded, ahead of the
    sanitizer's runtime."""
    env = {"ASAN_OPTIONS": ":".join(filter(None, [
        os.environ.get("ASAN_OPTIONS"), "detect_leaks=0", "verify_asan_link_order=0"]))}
    if os.environ.get("QM_STARTUP_CALLS"):
        env["LD_PRELOAD"] = os.environ["QM_STARTUP_CALLS"]
    return env


def traced_on(strace, run, name, inject):
    """strace with its injection kept to the calls on one file of the run
    folder, named as the game names it and by its full path (the calls on
    its descriptor), whatever else the process opens."""
    return [strace, "-f", "-qq", "-o", "/dev/null", "-P", name, "-P", run.file(name),
            "-e", "trace=" + inject.split(":")[0], "-e", "inject=" + inject]


def check_saved_defaults(o):
    check(o.game_data is not None, "no game data file")
    check_equal(settings_of(o.game_data), (1, 150, 0.5), "settings saved")
    check_equal(table_of(o.game_data), HIGH_TABLE, "table saved (the defaults)")
    check_equal(len(o.game_data), 236, "size of the game data file")


def refused_save(run, tail=b""):
    """Seeds a game data file whose table is refused, so that the game saves
    the defaults; returns (what is there now, what the game will save)."""
    new = run.seed_game_data(1, 150, 0.5, HIGH_TABLE)
    old = bytearray(run.seed_game_data(0, 100, 0.5, LOW_TABLE))
    old[16 + 32] ^= 1  # the first entry's score
    old = bytes(old) + tail
    run.write("data/quillmoor.dat", old)
    return old, new


def fifo_at_the_log():
    """A FIFO at log.txt is a log that cannot be opened: the game runs
    without one, waiting on nothing, and the FIFO stays."""
    run = qmrun.RunFolder("fifo_at_the_log")
    run.add_datafiles()
    os.mkfifo(run.file("log.txt"))
    o = run.run(quit_from_title(3000), seconds=1, limit=90)
    check(o.status is not None, "the run did not end: it waits on the FIFO")
    check_normal_end(o)
    check(stat.S_ISFIFO(os.lstat(run.file("log.txt")).st_mode), "the FIFO is gone")
    check_saved_defaults(o)


def link_at_the_log():
    """A link at log.txt is a log that cannot be made: the game runs without
    one, the file the link leads to stays as it was, and a link that leads
    nowhere makes no file where it points."""
    for name, kept in (("to_a_file", "not the log\n"), ("to_no_file", None)):
        run = qmrun.RunFolder("link_at_the_log_" + name)
        run.add_datafiles()
        if kept is not None:
            run.write("kept.txt", kept)
        os.symlink("kept.txt", run.file("log.txt"))
        o = run.run(quit_from_title(3000), seconds=1)
        try:
            check_normal_end(o)
            check(os.path.islink(run.file("log.txt")), "the link is gone")
            check_equal(qmrun.read_text(run.file("kept.txt")), kept, "the file the link leads to")
            check_saved_defaults(o)
        except Failure as e:
            raise Failure("%s: %s" % (name, e))


def link_at_the_game_data():
    """A link at data/quillmoor.dat, here to a file that is not game data:
    the save puts a file of its own in the link's place, and the file the
    link led to stays as it was."""
    run = qmrun.RunFolder("link_at_the_game_data")
    run.add_datafiles()
    run.write("precious.txt", "kept!\n")  # shorter than the settings: the music volume stays
    os.symlink("../precious.txt", run.file("data/quillmoor.dat"))
    o = run.run(quit_from_title(3000), seconds=1)
    check_normal_end(o)
    check_log(o, HEADER, RESET, TO_DATA, INIT_OK, exit_lines(True))
    check(not os.path.islink(run.file("data/quillmoor.dat")), "the link is still there")
    check_saved_defaults(o)
    check_equal(qmrun.read_text(run.file("precious.txt")), "kept!\n", "the file the link led to")
    check(not os.path.exists(run.file("data/quillmoor.tmp")), "a temporary file is left")


def full_data_folder():
    """On a full file system the temporary file gets no block: the 236 bytes
    are written where the old ones stand. The data folder is a small tmpfs,
    filled up (mounting needs root; CI runs as root)."""
    if os.geteuid() != 0:
        raise Skip("mounting a tmpfs for the data folder needs root")
    base = os.environ.get("QM_RUNS") or tempfile.gettempdir()
    subprocess.run(["umount", os.path.join(base, "full_data_folder", "data")], capture_output=True)
    run = qmrun.RunFolder("full_data_folder")
    data = run.file("data")
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m,mode=0755", "qm_full_data", data],
                             capture_output=True, timeout=60)
    if mounted.returncode != 0:
        raise Skip("cannot mount a tmpfs here: " + mounted.stderr.decode("latin-1").strip())
    try:
        run.add_datafiles()
        old, _ = refused_save(run)
        fd = os.open(os.path.join(data, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while True:
                os.write(fd, bytes(4096))
        except OSError as e:
            check_equal(e.errno, errno.ENOSPC, "filling the tmpfs")
        finally:
            os.close(fd)
        probe = os.path.join(data, "probe")
        try:
            with open(probe, "wb", buffering=0) as f:
                f.write(b"x")
            raise Failure("a new file still gets a block on the full tmpfs")
        except OSError as e:
            check_equal(e.errno, errno.ENOSPC, "a new file's first byte")
        os.remove(probe)
        o = run.run(quit_from_title(3000), seconds=1)
        check_normal_end(o)
        check_log(o, HEADER, RESET, TO_DATA, INIT_OK, exit_lines(True))
        check(o.game_data != old, "the save was dropped: the old file is still there")
        check_saved_defaults(o)
        check(not os.path.exists(run.file("data/quillmoor.tmp")), "a temporary file is left")
    finally:
        subprocess.run(["umount", data], capture_output=True, timeout=60)


def killed_in_place_save():
    """A save written in place (a folder stands at the temporary name), the
    run killed at each step of it: before the write, between the write and
    the cut, after the cut and before the sync. The file holds the old table
    or the new one, never less; the next run reads what is there."""
    strace = strace_or_skip()
    tail = b"T" * 64  # an old file longer than 236 bytes, cut after the write
    tmp, dat = "data/quillmoor.tmp", "data/quillmoor.dat"
    cases = [
        ("before_the_write", tmp, "unlink,unlinkat:signal=KILL", None, "old"),
        ("between_the_write_and_the_cut", dat, "ftruncate:signal=KILL", None, "new and tail"),
        ("held_after_the_cut", dat, "ftruncate:delay_exit=60000000", 3.0, "new"),
        ("before_the_sync", dat, "fsync:signal=KILL", None, "new"),
    ]
    for name, on, inject, hold, want in cases:
        run = qmrun.RunFolder("killed_in_place_save_" + name)
        run.add_datafiles()
        old, new = refused_save(run, tail)
        os.mkdir(run.file(tmp))
        kill_when = None
        if hold:
            saving = []  # when the save began

            def kill_when():
                log = qmrun.read_text(run.file("log.txt")) or ""
                if " saving game data\n" in log and not saving:
                    saving.append(time.monotonic())
                return bool(saving) and time.monotonic() - saving[0] > hold
        o = run.run(quit_from_title(3000), seconds=1, limit=120, kill_when=kill_when, env=traced_env(),
                    wrap=traced_on(strace, run, on, inject))
        try:
            check(o.status is None, "the run was not killed (status %r)" % o.status)
            check(o.log is not None and o.log.endswith(" saving game data\n"),
                  "the run did not end in the save: %r" % (o.log or "")[-200:])
            got = o.game_data or b""
            expected = {"old": old, "new and tail": new + tail, "new": new}[want]
            check_equal(got.hex(), expected.hex(), "the game data file (%s)" % want)
        except Failure as e:
            raise Failure("%s: %s" % (name, e))
        again = run.run(quit_from_title(3000), seconds=1)
        check_normal_end(again)
        check_log(again, HEADER, *((RESET,) if want == "old" else ()), TO_DATA, INIT_OK, exit_lines(True))


def seen_for(path, text, seconds):
    """A test that answers true once text has stood in the file at path
    for the given seconds."""
    seen = []

    def when():
        if not seen and text in (qmrun.read_text(path) or ""):
            seen.append(time.monotonic())
        return bool(seen) and time.monotonic() - seen[0] >= seconds
    return when


def signals_end_the_run():
    """A termination signal at the title, in play or inside the save ends
    the program by that signal, the console set back first where the signal
    is the program's to take; the save is never torn. One inherited as
    ignored stays ignored: the run goes on to its normal end and saves."""
    strace = strace_or_skip()
    tmp = "data/quillmoor.tmp"
    moments = {
        # script, when to send the signal
        "title": (quit_from_title(8000), lambda run: seen_for(run.file("log.txt"), " init OK!\n", 1.0)),
        "play": ("3000 press B\n3300 release B\n",
                 lambda run: seen_for(run.file("log.txt"), "  starting game play\n", 2.0)),
        # Each sync of the temporary file held 0.2 s: the signal lands while it stands.
        "save": (quit_from_title(3000), lambda run: lambda: os.path.exists(run.file(tmp))),
    }
    cases = [
        (signal.SIGTERM, "title", False),
        (signal.SIGINT, "play", False),
        (signal.SIGQUIT, "save", False),
        (signal.SIGHUP, "save", False),  # not the program's: its default action, once the save is done
        (signal.SIGINT, "title", True),  # a shell's background job
        (signal.SIGTERM, "save", True),
    ]
    for sig, moment, ignored in cases:
        name = "signals_%s_%s%s" % (sig.name.lower(), moment, "_ignored" if ignored else "")
        if ignored and qmrun.is_arm(qmrun.BINARY):
            print("%s: not shown: qemu's user mode hands the program every signal as not ignored" % name)
            continue
        run = qmrun.RunFolder(name)
        run.add_datafiles()
        old, new = refused_save(run)
        script, when = moments[moment]
        wrap = traced_on(strace, run, tmp, "fsync:delay_exit=200000") if moment == "save" else None
        o = run.run(script, seconds=1, limit=120, env=traced_env(), wrap=wrap,
                    signal_when=(sig, when(run)), ignored=(sig,) if ignored else ())
        try:
            if ignored:
                check_normal_end(o)
                check_log(o, HEADER, RESET, TO_DATA, INIT_OK, exit_lines(True))
                check_equal(o.game_data, new, "the game data file (the new table)")
            else:
                check_equal(o.killed_by, sig, "the signal that ended the run (status %r)" % o.status)
                print("%s: ended %.2f s after the signal" % (name, o.after_signal))
                want = new if moment == "save" else old
                check_equal(o.game_data, want, "the game data file (the %s table)" % (
                    "new" if moment == "save" else "old"))
                if moment != "save":
                    check(o.log is not None and not o.log.endswith(" saving game data\n"), "no save began")
                    # The library shut down on the main thread, as at a normal end.
                    check_equal(o.stderr.count("Shutting down Allegro due to signal #%d\n" % sig), 1,
                                "the library's shut-down line on standard error: %r" % o.stderr)
            check(not os.path.exists(run.file(tmp)), "a temporary file is left")
        except Failure as e:
            raise Failure("%s: %s" % (name, e))


def two_saves_meet():
    """Two programs save in one folder at once: the game, held in its save
    after the temporary file was written, and another program's save, held
    before it writes its own. The game data file is a whole table at every
    moment, and in the end the later save's."""
    strace = strace_or_skip()
    tmp = "data/quillmoor.tmp"
    other = qmrun.RunFolder("two_saves_meet_other")
    theirs = other.seed_game_data(0, 100, 0.5, LOW_TABLE)
    run = qmrun.RunFolder("two_saves_meet")
    run.add_datafiles()
    refused_save(run)  # the game saves the defaults over it
    seed = qmrun.command(qmrun.SEED_SCORES) + [run.path, "0", "100", "0.5"]
    for entry in LOW_TABLE:
        seed += [str(v) for v in entry]
    started, sizes = [], []

    def watch():
        """Asked every 50 ms while the game runs: starts the other save once
        the game's stands, and notes the file's size."""
        if not started and os.path.exists(run.file(tmp)):
            started.append(subprocess.Popen(
                traced_on(strace, run, tmp, "write:delay_enter=2000000") + seed,
                cwd=run.path, env=dict(os.environ, **traced_env()),
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))
        if started:
            sizes.append(len(qmrun.read_bytes(run.file("data/quillmoor.dat")) or b""))
        return False

    o = run.run(quit_from_title(3000), seconds=1, limit=120, env=traced_env(), kill_when=watch,
                wrap=traced_on(strace, run, tmp, "fsync:delay_exit=2000000"))
    check(started, "the game's save was never seen")
    seeder = started[0]
    while seeder.poll() is None:
        sizes.append(len(qmrun.read_bytes(run.file("data/quillmoor.dat")) or b""))
        time.sleep(0.02)
    check_equal(seeder.returncode, 0, "the other program's exit status (%r)" % seeder.stderr.read())
    check_normal_end(o)
    check(sizes and all(n == 236 for n in sizes), "the game data file was not whole: sizes %r" % sorted(set(sizes)))
    check_equal(qmrun.read_bytes(run.file("data/quillmoor.dat")), theirs, "the game data file (the later save's)")
    check(not os.path.exists(run.file(tmp)), "a temporary file is left")


def synced_before_the_hand_over():
    """The save reaches the disk before the menu takes over: the temporary
    file is synced before the rename, then again under its new name (on the
    handheld's FAT that writes its folder entry), and the folder after it,
    all before the exec of the menu program."""
    strace = strace_or_skip()
    run = qmrun.RunFolder("synced_before_the_hand_over")
    run.add_datafiles()
    calls = os.path.join(os.path.dirname(run.path), "synced_before_the_hand_over.calls")
    o = run.run(quit_from_title(3000), seconds=1, env=traced_env(), wrap=[
        strace, "-qq", "-o", calls, "-e",
        "trace=open,openat,close,fsync,fdatasync,sync,syncfs,rename,renameat,renameat2,execve"])
    check_normal_end(o)
    with open(calls, encoding="latin-1") as f:
        lines = f.read().splitlines()
    want = [
        ("the folder opened", r'open(at)?\(.*"data", O_RDONLY.*O_DIRECTORY.*\)\s*= (?P<dir>\d+)$'),
        ("the temporary file made", r'open(at)?\(.*"data/quillmoor\.tmp", O_WRONLY\|O_CREAT\|O_EXCL.*\)\s*= (?P<tmp>\d+)$'),
        ("synced", r"fsync\({tmp}\)\s*= 0$"),
        ("renamed", r'rename(at2?)?\(.*"data/quillmoor\.tmp", .*"data/quillmoor\.dat".*\)\s*= 0$'),
        ("synced under its new name", r"fsync\({tmp}\)\s*= 0$"),
        ("the folder synced", r"fsync\({dir}\)\s*= 0$"),
        ("the menu started", r'execve\("/usr/gp2x/gp2xmenu"'),
    ]
    found, fds, at = [], {}, 0
    for what, pattern in want:
        pattern = pattern.format(**fds)
        while at < len(lines) and not re.search(pattern, lines[at]):
            at += 1
        check(at < len(lines), "no call for '%s' in order; the calls seen:\n%s" % (
            what, "\n".join(found + lines[-40:])))
        fds.update(re.search(pattern, lines[at]).groupdict())
        found.append(lines[at])
        at += 1
    print("\n".join(found))


CASES.update({f.__name__: f for f in (
    fifo_at_the_log, link_at_the_log, link_at_the_game_data, full_data_folder, killed_in_place_save,
    synced_before_the_hand_over, signals_end_the_run, two_saves_meet)})

def main(argv):
    if len(argv) != 2 or argv[1] not in CASES:
        print("usage: e2e_test.py CASE; cases: " + " ".join(sorted(CASES)))
        return 2
    for var in ("QM_BINARY", "QM_RUN_DATA"):
        if not os.path.exists(os.environ.get(var, "")):
            print("%s does not name a file: %r" % (var, os.environ.get(var)))
            return 1
    try:
        CASES[argv[1]]()
    except (Failure, AssertionError) as e:
        print("FAILED %s: %s" % (argv[1], e))
        return 1
    except Skip as e:
        print("skipped %s: %s" % (argv[1], e))
        return SKIPPED
    print("passed " + argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
