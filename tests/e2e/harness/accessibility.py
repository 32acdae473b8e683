"""Reading a program's window from outside, through the accessibility interface (AT-SPI)."""

import time

from harness.failure import Failure


def connect():
    """pyatspi on this process's session bus; imported only once the session is this
    process's own. The registry must run before the program starts, or it never registers."""
    import pyatspi
    try:
        from gi.repository import Atspi
        Atspi.set_timeout(20000, 20000)
        pyatspi.Atspi = Atspi
    except Exception:
        pass
    pyatspi.Registry.getDesktop(0).childCount
    return pyatspi


class Ui:
    """The controls of one program, as AT-SPI shows them."""

    def __init__(self, pyatspi, pid, title):
        self.pyatspi = pyatspi
        self.pid = pid
        self.title = title
        self.app = None

    def find_app(self, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            desktop = self.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == self.pid:
                        atspi = getattr(self.pyatspi, "Atspi", None)
                        if atspi is not None:
                            app.set_cache_mask(atspi.Cache.NONE)
                        self.app = app
                        return app
                except Exception:
                    continue
            time.sleep(0.2)
        raise Failure("the launcher never appeared on the accessibility bus")

    def walk(self, root=None, depth=12, leaves=()):
        """Every object below root down to depth; the children of objects whose role is in
        leaves are left out (a list's entries are as many as its maps)."""
        root = root or self.app
        out = []

        def visit(acc, d):
            if acc is None:
                return
            try:
                acc.clear_cache()
            except Exception:
                pass
            out.append(acc)
            if d == 0:
                return
            try:
                if leaves and acc.getRole() in leaves:
                    return
            except Exception:
                return
            try:
                n = acc.childCount
            except Exception:
                return
            for i in range(n):
                try:
                    visit(acc.getChildAtIndex(i), d - 1)
                except Exception:
                    continue

        visit(root, depth)
        return out

    def by_role(self, role, root=None, name=None):
        found = []
        for acc in self.walk(root):
            try:
                if acc.getRole() == role and (name is None or acc.name == name):
                    found.append(acc)
            except Exception:
                continue
        return found

    def top_levels(self):
        self.app.clear_cache()
        return [self.app.getChildAtIndex(i) for i in range(self.app.childCount)]

    def main_window(self):
        for w in self.top_levels():
            try:
                if w.name == self.title and w.getRole() not in (self.pyatspi.ROLE_ALERT, self.pyatspi.ROLE_DIALOG):
                    return w
            except Exception:
                continue
        return None

    def dialogs(self):
        """Message dialogs: (dialog, message text, {button name: accessible})."""
        out = []
        for w in self.top_levels():
            try:
                role = w.getRole()
            except Exception:
                continue
            if role not in (self.pyatspi.ROLE_ALERT, self.pyatspi.ROLE_DIALOG):
                continue
            labels = [a.name for a in self.by_role(self.pyatspi.ROLE_LABEL, w) if a.name]
            buttons = {a.name: a for a in self.by_role(self.pyatspi.ROLE_PUSH_BUTTON, w)}
            out.append((w, "\n".join(labels), buttons))
        return out

    @staticmethod
    def extents(acc):
        c = acc.queryComponent()
        e = c.getExtents(0)  # screen coordinates
        return e.x, e.y, e.width, e.height

    @staticmethod
    def text_of(acc):
        t = acc.queryText()
        return t.getText(0, -1)
