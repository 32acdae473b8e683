"""What the start-up benchmarks read off a running launcher and off the screen."""


def distance(a, b):
    """The largest difference of two colours in any channel."""
    return max(abs(x - y) for x, y in zip(a, b))


def mean_colour(screen, box):
    """The mean colour of a box (left, top, width, height) of the screen."""
    rgb = screen.grab(*box)
    n = len(rgb) // 3
    return tuple(sum(rgb[k::3]) / n for k in range(3))


def shows(c, picture, other):
    """Whether the mean colour c is taken for `picture` rather than `other`: within 15 of it in
    every channel and nearer to it than to the other."""
    return distance(c, picture) < min(15, distance(c, other))


def status_field(pid, field):
    """A field of /proc/PID/status (VmHWM, VmRSS) in KiB, or -1 when it is not there."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1
