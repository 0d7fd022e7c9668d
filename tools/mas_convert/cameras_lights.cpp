// The scene builder's cameras and lights: the source's cameras placed by
// their nodes (resampled when the clip moves them) with their active
// ranges, a framing camera for a scene without one, and the strongest
// lights as omni lights.

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>

#include "diagnostics.h"
#include "scene_builder.h"

namespace mas_convert {
namespace {

// The orientation of a viewer looking along forward with up as near as it
// can be: its -z along forward, its +y towards up.
mas::Quat ViewRotation(const mas::Vec3& forward, const mas::Vec3& up)
{
    const mas::Vec3 back = mas::Normalize(-forward);
    mas::Vec3 right = mas::Normalize(mas::Cross(up, back));
    // When up is parallel to forward the cross product vanishes, so world z is tried, then x.
    if (mas::Dot(right, right) == 0.0)
        right = mas::Normalize(mas::Cross(mas::Vec3(0.0, 0.0, 1.0), back));
    if (mas::Dot(right, right) == 0.0)
        right = mas::Vec3(1.0, 0.0, 0.0);
    // Back and right are perpendicular unit vectors, so top is a unit vector as well.
    const mas::Vec3 top = mas::Cross(back, right);
    mas::Mat4 r;
    const mas::Vec3 axes[3] = {right, top, back};
    for (int c = 0; c < 3; ++c) {
        r(0, c) = axes[c].x;
        r(1, c) = axes[c].y;
        r(2, c) = axes[c].z;
    }
    return mas::RotationOf(r);
}

const char* LightKindName(aiLightSourceType type)
{
    switch (type) {
    case aiLightSource_DIRECTIONAL:
        return "directional";
    case aiLightSource_SPOT:
        return "spot";
    case aiLightSource_AMBIENT:
        return "ambient";
    case aiLightSource_AREA:
        return "area";
    default:
        // Used only to name warnings. Every other type, including point, is reported as point.
        return "point";
    }
}

}  // namespace

void SceneBuilder::AddSourceCamera(mas::Scene& scene, unsigned int index, std::optional<double> start,
                                   std::optional<double> end)
{
    const aiCamera& source = *mSource.mCameras[index];
    // The camera's node is found by the camera's name. Without a node, the camera's own values are
    // mapped with the axis mapping alone.
    const aiNode* node = mSource.mRootNode->FindNode(source.mName);
    // The look-at target is placed this far ahead: the scene's radius, but at least 1.
    const double distance = std::max(1.0, mBounds.Radius());
    // Where the camera stands and looks at scene time t, in the engine.
    const auto placement = [&](double t, mas::Vec3& target) {
        const mas::Mat4 world = node != nullptr ? EngineWorld(node, t) : mMapping.Matrix();
        // lookAt, position and up are in the node's space and are carried into the engine by its
        // world matrix at t.
        mas::Vec3 forward = mas::Normalize(world.TransformVector(ToVec3(source.mLookAt)));
        if (mas::Dot(forward, forward) == 0.0)
            forward = mas::Vec3(0.0, 0.0, -1.0);
        mas::Transform pose;
        pose.position = world.TransformPoint(ToVec3(source.mPosition));
        pose.rotation = ViewRotation(forward, world.TransformVector(ToVec3(source.mUp)));
        // The target depends on the scene bounds, not on anything stored in the source camera.
        target = pose.position + forward * distance;
        return pose;
    };
    mas::Camera& camera = scene.AddCamera(mNames.Claim(source.mName.C_Str(), "Camera"));
    camera.transform = placement(0.0, camera.target);
    // Only a positive field of view under π/2 is taken. It is doubled as a half-angle, and any
    // other value leaves fov unchanged.
    if (source.mHorizontalFOV > 0.0f && source.mHorizontalFOV < mas::kPi / 2.0)
        camera.fov = 2.0 * source.mHorizontalFOV;
    camera.startTime = start;
    camera.endTime = end;
    // Motion is sampled over the timeline only when the node or one of its ancestors is animated.
    // The target computed at each sample is discarded.
    if (node != nullptr && mClip.MovesChain(node))
        camera.motion = SampleMotion(mTimeline, [&](double t) {
            mas::Vec3 target;
            return placement(t, target);
        });
    // The last camera added decides where the default light goes in AddLights.
    mCameraPosition = camera.transform.position;
}

void SceneBuilder::AddFramingCamera(mas::Scene& scene)
{
    // From the front right, a little above: the whole bounding sphere in
    // the engine's view.
    const mas::Vec3 centre = mBounds.Empty() ? mas::Vec3() : mBounds.Centre();
    const double radius = mBounds.Radius();
    // Half of the narrower field, vertical or the horizontal one derived from the aspect, so the
    // sphere fits both ways.
    const double halfFov = std::min(kEngineFovY, 2.0 * std::atan(std::tan(kEngineFovY / 2.0) * kEngineAspect)) / 2.0;
    // At radius / sin(half) the sphere just touches the view's edges, and 5% is added as margin.
    // For example, radius 10 with a 30° half field gives 21.
    const double distance = std::max(radius / std::sin(halfFov) * 1.05, kEngineNear * 4.0);
    const mas::Vec3 direction = mas::Normalize(mas::Vec3(0.62, 0.45, 0.64));
    mas::Camera& camera = scene.AddCamera(mNames.Claim("Framing camera", "Framing camera"));
    camera.transform.position = centre + direction * distance;
    camera.transform.rotation = ViewRotation(-direction, mas::Vec3(0.0, 1.0, 0.0));
    camera.target = centre;
    mCameraPosition = camera.transform.position;
}

void SceneBuilder::AddCameras(mas::Scene& scene, const std::vector<CameraRange>& ranges)
{
    if (!ranges.empty()) {
        for (const CameraRange& range : ranges) {
            // mNumCameras marks a name that is not found. With duplicate names, the last match
            // wins.
            unsigned int index = mSource.mNumCameras;
            for (unsigned int i = 0; i < mSource.mNumCameras; ++i)
                if (range.name == mSource.mCameras[i]->mName.C_Str())
                    index = i;
            if (index == mSource.mNumCameras)
                throw ConvertError("--camera: the source has no camera '" + range.name + "'");
            // Cameras are added in the order of the ranges, not in file order.
            AddSourceCamera(scene, index, range.start, range.end);
        }
        return;
    }
    const unsigned int n = mSource.mNumCameras;
    if (n == 0) {
        AddFramingCamera(scene);
        return;
    }
    // The cameras share the length in file order; the last one stays on
    // after it, while the scene holds its last frame.
    const double share = mTimeline.Length() / n;
    for (unsigned int i = 0; i < n; ++i) {
        const std::optional<double> end = i + 1 < n ? std::optional<double>(share * (i + 1)) : std::nullopt;
        AddSourceCamera(scene, i, share * i, end);
    }
}

void SceneBuilder::AddLights(mas::Scene& scene)
{
    struct Candidate {
        const aiLight* light;
        double strength;
    };
    std::vector<Candidate> candidates;
    for (unsigned int i = 0; i < mSource.mNumLights; ++i) {
        const aiLight* light = mSource.mLights[i];
        const aiColor3D& c = light->mColorDiffuse;
        // Strength is the brightest diffuse channel. Lights that are off, negative or not finite
        // are skipped.
        const double strength = std::max({c.r, c.g, c.b});
        if (std::isfinite(strength) && strength > 0.0)
            candidates.push_back({light, strength});
    }
    // The stable sort keeps file order among lights of equal strength.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.strength > b.strength; });
    if (candidates.size() > kMaxLights) {
        mWarnings.Once("lights", "the source has " + std::to_string(candidates.size()) +
                                     " lights; the engine lights with four: the strongest are kept");
        candidates.resize(kMaxLights);
    }
    const double radius = mBounds.Radius();
    const mas::Vec3 centre = mBounds.Empty() ? mas::Vec3() : mBounds.Centre();
    for (const Candidate& candidate : candidates) {
        const aiLight& source = *candidate.light;
        // Each kind gets its own warning key, so each kind is warned about once.
        if (source.mType != aiLightSource_POINT)
            mWarnings.Once(std::string("light kind:") + LightKindName(source.mType),
                           std::string("the source's ") + LightKindName(source.mType) +
                               " lights are approximated as omni lights");
        const aiNode* node = mSource.mRootNode->FindNode(source.mName);
        const auto positionAt = [&](double t) {
            const mas::Mat4 world = node != nullptr ? EngineWorld(node, t) : mMapping.Matrix();
            // These lights are placed four radii from the scene centre, against their direction. A
            // zero direction counts as straight down, which puts the light above.
            if (source.mType == aiLightSource_DIRECTIONAL || source.mType == aiLightSource_AMBIENT) {
                // Far off against the light's direction (above, for an
                // ambient light).
                mas::Vec3 direction = mas::Normalize(world.TransformVector(ToVec3(source.mDirection)));
                if (mas::Dot(direction, direction) == 0.0)
                    direction = mas::Vec3(0.0, -1.0, 0.0);
                return centre - direction * (radius * 4.0);
            }
            return world.TransformPoint(ToVec3(source.mPosition));
        };
        mas::Light& light = scene.AddLight(mNames.Claim(source.mName.C_Str(), "Light"));
        light.position = positionAt(0.0);
        // The colour is normalized so that its brightest channel is at most 1, and the strength
        // goes into intensity. (2, 1, 0) becomes colour (1, 0.5, 0) at intensity 2, while (0.5,
        // 0.2, 0) stays as it is at intensity 0.5.
        const double scale = std::max(1.0, candidate.strength);
        light.color = {source.mColorDiffuse.r / scale, source.mColorDiffuse.g / scale, source.mColorDiffuse.b / scale};
        light.color = {std::max(0.0, light.color.x), std::max(0.0, light.color.y), std::max(0.0, light.color.z)};
        light.intensity = candidate.strength;
        // Where the attenuation has brought the light down to a hundredth.
        const double c = source.mAttenuationConstant, l = source.mAttenuationLinear, q = source.mAttenuationQuadratic;
        // Solves c + l·d + q·d² = 100 for the positive d and scales it into engine units. For
        // example, c 1, l 0 and q 1 give about 9.95.
        if (q > 0.0)
            light.range = (-l + std::sqrt(l * l - 4.0 * q * (c - 100.0))) / (2.0 * q) * mMapping.Scale();
        else if (l > 0.0)
            light.range = (100.0 - c) / l * mMapping.Scale();
        // A range that is not finite, not positive, or 1e6 or more is dropped, as is the case
        // where there is no attenuation at all.
        if (light.range && !(std::isfinite(*light.range) && *light.range > 0.0 && *light.range < 1e6))
            light.range.reset();
        if (node != nullptr && mClip.MovesChain(node)) {
            // An animated light gets one position per timeline time.
            for (const double t : mTimeline.Times())
                light.positions.push_back({t, positionAt(t)});
        }
    }
    // Only when every source light was skipped.
    if (candidates.empty()) {
        // Without a light the engine's lit materials stay dark: a white
        // light over the camera's shoulder.
        mas::Light& light = scene.AddLight(mNames.Claim("Default light", "Default light"));
        // One radius above the last camera's position.
        light.position = mCameraPosition + mas::Vec3(0.0, radius, 0.0);
        light.color = {1.0, 1.0, 1.0};
    }
}

}  // namespace mas_convert
