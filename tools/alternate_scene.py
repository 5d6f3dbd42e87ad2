# A host program for the end-to-end comparison with tmux: waits for a line, then
# fills the main screen with numbered lines, runs a curses scene on the alternate
# screen (TERM=xterm: smcup/rmcup are CSI ? 1049 h/l), and after it asks for the
# cursor position twice in one write and prints both answers.
import curses, os, sys, termios, time, tty

def scene(s):
    curses.curs_set(0)
    s.addstr(2, 4, "on the alternate screen", curses.A_BOLD)
    s.addstr(5, 10, "reverse", curses.A_REVERSE)
    for i in range(30):  # scrolls the alternate screen: none of it is history
        s.addstr(10 + i % 8, 0, "scrolled %d" % i)
    s.scrollok(True)
    s.setscrreg(8, 20)
    s.move(20, 0)
    for i in range(12):
        s.addstr("\nregion line %d" % i)
    s.addstr(24, 0, "READY")
    s.refresh()
    s.getch()

def cursor_answers():
    fd = sys.stdin.fileno()
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    try:
        os.write(1, b"\x1b[6n\x1b[5;7H\x1b[6n")  # two requests in one write
        got = b""
        end = time.time() + 10
        while got.count(b"R") < 2 and time.time() < end:
            got += os.read(fd, 64)
    finally:
        termios.tcsetattr(fd, termios.TCSADRAIN, saved)
    return got.replace(b"\x1b[", b" ").decode()

sys.stdin.readline()
sys.stdout.write("\x1b[H\x1b[2J")
for i in range(1, 31):
    sys.stdout.write("main line %d\n" % i)
sys.stdout.flush()
curses.wrapper(scene)
sys.stdout.write("AFTER\n")
sys.stdout.flush()
answers = cursor_answers()
sys.stdout.write("\x1b[25;1HANSWERS" + answers)
sys.stdout.flush()
time.sleep(120)
