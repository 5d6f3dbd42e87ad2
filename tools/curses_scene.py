# A small ncurses scene for the end-to-end comparison with tmux: waits for a line
# before it starts curses (so nothing it draws can come before the terminal is up),
# then draws a boxed window with attributes, scrolls a full-width window and
# writes DONE on the last row.
import curses, sys

def main(s):
    # The terminal's own lines may still be there; clear so the scene starts on a
    # blank screen.
    s.clear()
    if curses.has_colors():
        curses.init_pair(1, curses.COLOR_YELLOW, curses.COLOR_BLUE)
    w = curses.newwin(7, 30, 1, 4)
    w.box()
    w.addstr(1, 2, "boxed text", curses.A_REVERSE)
    w.addstr(2, 2, "bold", curses.A_BOLD)
    if curses.has_colors():
        w.addstr(3, 2, "colour", curses.color_pair(1))
    w.hline(4, 1, curses.ACS_HLINE, 28)
    w.refresh()
    sc = curses.newwin(8, 80, 10, 0)
    sc.scrollok(True)
    sc.idlok(True)
    for i in range(30):
        sc.addstr("scrolled line %d\n" % i)
        sc.refresh()
    s.addstr(20, 2, "after the scroll")
    s.addstr(24, 0, "DONE")
    s.refresh()
    s.getch()

sys.stdin.readline()
curses.wrapper(main)
