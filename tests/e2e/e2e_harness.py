"""End-to-end harness: the real launcher in a game folder of its own, on an X server of its
own, driven with xdotool as a user would, read from outside through the accessibility
interface (AT-SPI) and seen through screenshots.

A test script e2e_<name>.py does

    from e2e_harness import Run
    with Run("name") as run:
        game = run.start_game()
        ...
        run.check(condition, "what was expected")

and is registered in tests/e2e/CMakeLists.txt. The parts live in harness/: display (X server,
session bus, screen pictures, input), pictures (shots and image colours), accessibility
(AT-SPI), http_server (the catalogue server), program (Run and Game)."""

import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.accessibility import Ui  # noqa: E402,F401
from harness.display import SCREEN, Input, Session, XScreen, write_png  # noqa: E402,F401
from harness.failure import Failure  # noqa: E402,F401
from harness.http_server import CatalogueServer  # noqa: E402,F401
from harness.pictures import Shot, colour_distance, image_rgb, mean_of_image  # noqa: E402,F401
from harness.program import APP_TITLE, VIRTUAL_H, VIRTUAL_W, Game, Run  # noqa: E402,F401
