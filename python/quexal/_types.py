"""The results of the background effect and the refusal error. The modes
and kinds (Colour, Lens, Eyes, MaskKind, Segmentation, FaceDetector) come
from the library itself, built in the compiled module from its lists of
names.
"""

from enum import IntEnum


class BackgroundResult(IntEnum):
    """What :meth:`Session.background` wrote; refusals raise :class:`Refused` instead."""

    DONE = 1
    LITTLE_BACKGROUND = 0  #: written, but under 15 % of the frame was background


class Refused(RuntimeError):
    """The library refused a call; the frame (if any) is untouched.

    ``code`` is the library's result code (see quexal.h), ``reason`` says
    why in words.
    """

    def __init__(self, code: int, reason: str) -> None:
        super().__init__(f"{reason} (code {code})")
        self.code = code
        self.reason = reason
