"""Run by tests/test_blender_import.py inside a Python that has Blender as a module (bpy):
opens an archive through vornukit/blender_import.py and prints, as JSON, what Blender made of
it: the scene's rate and range, and per frame asked for the vertices, the UV maps with each
face corner's vertex and (u, v), and how far the imported normals stray from Blender's own
face normals. Usage: python blender_session.py ANIMATION.abc FRAME..."""
import json
import sys
from pathlib import Path

import bpy

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "vornukit"))
import blender_import  # noqa: E402  (Blender's Python has no _vornukit_core: the file alone)


def frame_report(scene, obj, frame):
    scene.frame_set(frame)
    evaluated = obj.evaluated_get(bpy.context.evaluated_depsgraph_get())
    mesh = evaluated.to_mesh()
    corner_vertex = [loop.vertex_index for loop in mesh.loops]
    report = {
        "vertices": [list(v.co) for v in mesh.vertices],
        "uv_maps": [layer.name for layer in mesh.uv_layers],
        "corner_vertices": corner_vertex,
        "corner_uvs": [list(d.uv) for d in mesh.uv_layers[0].data] if mesh.uv_layers else [],
        "custom_normals": mesh.has_custom_normals,
        # The smallest cosine between a corner's normal and its face's normal.
        "normal_agreement": min(
            sum(a * b for a, b in zip(mesh.loops[i].normal, polygon.normal))
            for polygon in mesh.polygons for i in polygon.loop_indices),
    }
    evaluated.to_mesh_clear()
    return report


def main(path, frames):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    blender_import.open_in_blender(path)
    scene = bpy.context.scene
    obj = next(o for o in scene.objects if o.type == "MESH")
    print(json.dumps({
        "rate": [scene.render.fps, scene.render.fps_base],
        "range": [scene.frame_start, scene.frame_end],
        "frames": {frame: frame_report(scene, obj, frame) for frame in frames},
    }))


if __name__ == "__main__":
    main(sys.argv[1], [int(f) for f in sys.argv[2:]])
