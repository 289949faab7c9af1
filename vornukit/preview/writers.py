"""The preview files: ``preview.mp4`` (every sampled frame, H.264) and ``preview.png`` (the
last one), and the check that the packages drawing and encoding them are there.

Pillow draws the text and lines and writes the PNG; ``imageio-ffmpeg`` (whose wheel carries
its own encoder) writes H.264.
"""
from __future__ import annotations

import os
from pathlib import Path

from vornukit.preview.camera import SIZE_PX
from vornukit.preview.drawing import Renderer
from vornukit.preview.sampler import FrameSampler

INSTALL_HINT = "pip install pillow imageio-ffmpeg"
# The encoder's fastest settings: they halve its work against "veryfast" for a file about
# three times the size (some 250 kB a second of 640 x 640 at 60 frames per second), which a
# preview can afford; the index goes first so that a player starts at once.
_ENCODING = ["-preset", "ultrafast", "-tune", "zerolatency", "-movflags", "+faststart"]


def missing_preview_packages(movie: bool = True) -> list[str]:
    """The packages the previews need that cannot be used here (the movie also needs the
    H.264 encoder that ``imageio-ffmpeg`` ships or finds)."""
    missing = []
    try:
        import PIL.ImageFont  # noqa: F401
    except ImportError:
        missing.append("Pillow")
    if movie:
        try:
            import imageio_ffmpeg  # type: ignore[import-untyped]

            imageio_ffmpeg.get_ffmpeg_exe()
        except (ImportError, RuntimeError):
            missing.append("imageio-ffmpeg")
    return missing


def write_movie(path: Path, renderer: Renderer, sampler: FrameSampler) -> Path:
    """Every sampled frame, played at the sampler's frame rate."""
    import imageio_ffmpeg  # type: ignore[import-untyped]

    writer = imageio_ffmpeg.write_frames(
        os.fspath(path), (SIZE_PX, SIZE_PX), pix_fmt_in="rgba", fps=sampler.fps, codec="libx264", quality=6,
        ffmpeg_log_level="error", output_params=_ENCODING)
    writer.send(None)
    try:
        for positions, time in zip(sampler.positions, sampler.times):
            writer.send(renderer.frame(positions, time))
    finally:
        writer.close()
    return path


def write_still(path: Path, renderer: Renderer, sampler: FrameSampler) -> Path:
    """The last sampled frame."""
    renderer.save_still(path, sampler.positions[-1], sampler.times[-1])
    return path
