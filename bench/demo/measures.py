"""What the start-up benchmarks read off a running launcher and off the screen."""


def distance(a, b):
    """The largest difference of two colours in any channel."""
    return max(abs(x - y) for x, y in zip(a, b))


def status_field(pid, field):
    """A field of /proc/PID/status (VmHWM, VmRSS) in KiB, or -1 when it is not there."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1
