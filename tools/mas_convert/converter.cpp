/*
 * Runs one conversion from start to finish and reports what it produced. Convert opens the output
 * directory before any work is done. It then reads the source and settles the up axis, the scale,
 * the animation clip and the timeline. MaterialConverter adds the materials first, so that
 * SceneBuilder receives their scene indices before it adds the nodes, cameras and lights. The
 * scene file and the engine images are written into the data directory, and the output is
 * committed only after both writes succeed. Count then tallies the finished writer scene for the
 * Summary that PrintSummary prints.
 */
#include "converter.h"

#include <assimp/scene.h>

#include <algorithm>
#include <filesystem>

#include "animation_clip.h"
#include "axis_mapping.h"
#include "diagnostics.h"
#include "engine_textures.h"
#include "mas_writer.h"
#include "materials.h"
#include "output_directory.h"
#include "resampling.h"
#include "scene_builder.h"
#include "source_scene.h"

namespace mas_convert {
namespace {

// The shortest scene written.
constexpr double kShortestLength = 1.0;
// A scene this many units across or more, or this few, is said to be out of
// the engine camera's depth range.
constexpr double kLargestExtent = kEngineFar * 0.5;
constexpr double kSmallestExtent = kEngineNear * 2.0;

// Counts the scene as written, not the source. Nodes are all objects, cameras and lights.
// Triangles and meshes come only from objects that carry a mesh. Lights add to the position keys
// alone, because only their positions are read here.
Summary Count(const mas::Scene& scene)
{
    Summary s;
    s.nodes = static_cast<int>(scene.Objects().size() + scene.Cameras().size() + scene.Lights().size());
    for (const mas::GeomObject& o : scene.Objects()) {
        if (o.mesh) {
            ++s.meshes;
            s.triangles += static_cast<long long>(o.mesh->faces.size());
        }
        s.positionKeys += static_cast<long long>(o.motion.positions.size());
        s.rotationKeys += static_cast<long long>(o.motion.rotations.size());
        s.meshFrames += static_cast<long long>(o.morphFrames.size());
        if (o.skin)
            s.bones += static_cast<int>(o.skin->bones.size());
    }
    for (const mas::Camera& c : scene.Cameras()) {
        s.positionKeys += static_cast<long long>(c.motion.positions.size());
        s.rotationKeys += static_cast<long long>(c.motion.rotations.size());
    }
    for (const mas::Light& l : scene.Lights())
        s.positionKeys += static_cast<long long>(l.positions.size());
    return s;
}

}  // namespace

Summary Convert(const Options& options, std::FILE* log)
{
    Warnings warnings(log);
    // The output is checked before the work: a directory that cannot be
    // written fails at once.
    OutputDirectory output(options.outDir);
    const SourceScene source(options.input);
    const aiScene& scene = source.Scene();

    // The source's own up axis, which options.up can override; its name is reported in the
    // summary.
    const UpAxis up = SourceUpAxis(scene, options.up);
    // Without --scale the factor is 1.0, and only in that case is the extent check below made.
    const AxisMapping mapping(up, options.scale.value_or(1.0));
    const Clip clip(scene, options.animation);
    // Warns only when there are several clips and none was named; the "clips" kind keeps it to one
    // message.
    if (scene.mNumAnimations > 1 && options.animation.empty())
        warnings.Once("clips", "the source has " + std::to_string(scene.mNumAnimations) +
                                   " animation clips; the first, '" + clip.Name() +
                                   "', is converted (choose with --animation=NAME)");
    // An explicit --length wins. Otherwise the clip's duration is used, raised to kShortestLength,
    // so a 0.4 s clip gives a 1.0 s scene.
    const double length = options.length.value_or(std::max(clip.Duration(), kShortestLength));
    const Timeline timeline(length, options.fps, options.ticks, clip.Duration());

    mas::Scene out;
    out.SetTimeBase(options.fps, options.ticks);
    // Small models (a few centimetres in metres) keep their shape.
    out.SetPositionDecimals(6);
    out.SetLength(length);
    out.SetComment("converted by mas-convert from " + std::filesystem::path(options.input).filename().string());

    MaterialConverter materials(scene, source.Directory(), output.DataDirectory(), options.maxTexture, warnings);
    // AddAll must run before the builder is made, because the builder takes the returned vector of
    // scene material indices, one for each source material.
    SceneBuilder builder(scene, clip, mapping, timeline, materials.AddAll(out), warnings);
    builder.AddNodes(out);
    builder.AddCameras(out, options.cameras);
    builder.AddLights(out);

    // The diameter of the bounds sphere: a radius of 5 gives an extent of 10, which is tested
    // against both limits.
    const double extent = builder.SceneBounds().Radius() * 2.0;
    // Any --scale, even 1.0, sets options.scale and so silences this warning.
    if (!options.scale && (extent > kLargestExtent || extent < kSmallestExtent))
        warnings.Once("extent", "the scene is " + std::to_string(extent) +
                                    " units across; the engine's camera sees from " + std::to_string(kEngineNear) +
                                    " to " + std::to_string(kEngineFar) + " units: consider --scale");

    // Both writes share one try, so a failure in either becomes a ConvertError before Commit is
    // reached.
    try {
        out.WriteFile(output.DataDirectory() + "/01.mas");
        content::WriteEngineTextures(output.DataDirectory());
    } catch (const mas::WriteError& e) {
        throw ConvertError(e.what());
    } catch (const content::ImageError& e) {
        throw ConvertError(e.what());
    }
    // Reached only when the scene file and the engine images were both written.
    output.Commit();

    Summary summary = Count(out);
    summary.textures = materials.TexturesWritten();
    summary.warnings = warnings.Count();
    summary.length = length;
    summary.clip = clip.Name();
    summary.up = UpAxisName(up);
    return summary;
}

// The scene path is rebuilt here from outDir and is not taken from the conversion.
void PrintSummary(std::FILE* out, const Summary& s, const std::string& outDir)
{
    const std::string scene = (std::filesystem::path(outDir) / "Data" / "01.mas").string();
    // With no clip the three %s fields print nothing, giving "written: 1.00 s, source y up"; with
    // a clip named Walk it reads "1.00 s of the clip 'Walk'".
    std::fprintf(out, "mas-convert: %s written: %.2f s%s%s%s, source %s up\n", scene.c_str(), s.length,
                 s.clip.empty() ? "" : " of the clip '", s.clip.c_str(), s.clip.empty() ? "" : "'", s.up.c_str());
    std::fprintf(out,
                 "  nodes %d, meshes %d, triangles %lld, textures %d, keys %lld (%lld position, %lld rotation, %lld "
                 "mesh frames), bones %d, warnings %d\n",
                 s.nodes, s.meshes, s.triangles, s.textures, s.positionKeys + s.rotationKeys + s.meshFrames,
                 s.positionKeys, s.rotationKeys, s.meshFrames, s.bones, s.warnings);
}

}  // namespace mas_convert
