#include "demo_scene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "demo_shapes.h"

namespace demo {
namespace {

using mas::Camera;
using mas::DiffuseMap;
using mas::GeomObject;
using mas::kPi;
using mas::Light;
using mas::Material;
using mas::Motion;
using mas::ReflectionMap;

// ----- the layout of the hall (engine units, y up) -----
//
// The pedestal with the blob stands in the middle under a ring of lamps;
// the braziers stand to the north, the orrery to the west, the tentacle to
// the east and the floating shapes to the south-east; eight pillars ring
// them all, and torches burn on the walls.

constexpr double kHalf = 160.0;          // the floor runs from -kHalf to kHalf in x and z
constexpr double kWallHeight = 56.0;
// Every camera stays within 340 of the centre, so the far side of the sky
// stays nearer than the engine's far plane (1000), beyond which whole
// triangles are dropped.
constexpr double kSkyRadius = 460.0;
constexpr double kPillarRing = 118.0;
constexpr double kPedestalTop = 10.0;
constexpr double kBlobRadius = 7.5;
constexpr double kLampRing = 26.0;
constexpr double kLampHeight = 62.0;
constexpr double kLampScale = 1.5;       // stretches the lamps' light cones
constexpr int kLamps = 8;
const Vec3 kBlobCentre(0.0, kPedestalTop + kBlobRadius, 0.0);
const Vec3 kOrrery(-50.0, 0.0, 36.0);
const Vec3 kTentacle(50.0, 0.0, 36.0);
const Vec3 kFloaters(66.0, 0.0, -24.0);
const Vec3 kBraziers[2] = {{-60.0, 0.0, -70.0}, {60.0, 0.0, -70.0}};

// The shots: camera i is the demo's camera from kShots[i] to kShots[i + 1].
const double kShots[8] = {0.0, 15.0, 30.0, 45.0, 60.0, 80.0, 100.0, kDemoLength};

constexpr double kTick = 1.0 / 4800.0;

double SmoothStep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
double Mix(double a, double b, double t) { return a + (b - a) * t; }

Quat RotX(double a) { return Quat::AxisAngle(Vec3(1.0, 0.0, 0.0), a); }
Quat RotY(double a) { return Quat::AxisAngle(Vec3(0.0, 1.0, 0.0), a); }
Quat RotZ(double a) { return Quat::AxisAngle(Vec3(0.0, 0.0, 1.0), a); }

// The turn that points an object's -z up (fires rise along it) and its +z
// down (light cones open along it).
const Quat kUpright = RotX(kPi / 2.0);

// ----- keys -----

// Times from t0 to t1 (both included) every step, with a second key one
// tick after the first: the engine bends a track's first segment towards its
// last key, and this keeps that segment too short to be seen.
std::vector<double> PositionTimes(double t0, double t1, double step)
{
    std::vector<double> times{t0, t0 + kTick};
    for (int i = 1;; ++i) {
        const double t = t0 + step * i;
        if (t >= t1 - 1e-9)
            break;
        times.push_back(t);
    }
    times.push_back(t1);
    return times;
}

void SamplePositions(Motion& motion, double t0, double t1, double step, const std::function<Vec3(double)>& at)
{
    for (const double t : PositionTimes(t0, t1, step))
        motion.positions.push_back({t, at(t)});
}

void SampleRotations(Motion& motion, double t0, double t1, double step, const std::function<Quat(double)>& at)
{
    for (int i = 0;; ++i) {
        double t = t0 + step * i;
        const bool last = t >= t1 - 1e-9;
        if (last)
            t = t1;
        motion.rotations.push_back({t, at(t)});
        if (last)
            break;
    }
}

// ----- the scene -----

class Builder {
public:
    mas::Scene Build();

private:
    void AddMaterials();
    void AddLights();
    void AddCameras();
    void AddArchitecture();
    void AddFurniture();
    void AddOrrery();
    void AddTentacle();
    void AddFloaters();
    void AddSky();
    void AddReflective();
    void AddGlows();
    void AddFires();
    void AddLamps();

    int Map(const std::string& name, const char* bitmap, double uTiling = 1.0, double vTiling = 1.0,
            double uOffset = 0.0, double vOffset = 0.0);

    mas::Scene scene;
    int mSky = 0, mFloor = 0, mWall = 0, mPillar = 0, mGranite = 0, mBrass = 0, mCarved = 0;
    int mChrome = 0, mBlob = 0, mGasGiant = 0, mRocky = 0, mOcean = 0, mMoon = 0;
    int mSun = 0, mCorona = 0, mGlass = 0, mTentacle = 0, mEmbers = 0;
};

int Builder::Map(const std::string& name, const char* bitmap, double uTiling, double vTiling, double uOffset,
                 double vOffset)
{
    Material m;
    m.name = name;
    m.diffuseMap = DiffuseMap{bitmap, uTiling, vTiling, uOffset, vOffset};
    return scene.AddMaterial(m);
}

void Builder::AddMaterials()
{
    mSky = Map("Night sky", "sky.png");
    mFloor = Map("Floor tiles", "floor.png", 10.0, 10.0, 0.125, 0.125);
    mWall = Map("Wall blocks", "wall.png", 8.0, 1.4, 0.25, 0.0);
    mPillar = Map("Fluted marble", "pillar.png", 2.0, 1.0, 0.0625, 0.0);
    mGranite = Map("Granite", "granite.png", 3.0, 1.0);
    mBrass = Map("Brass", "brass.png", 2.0, 1.0);
    mCarved = Map("Carved stone", "carved.png");
    mGasGiant = Map("Gas giant", "gasgiant.png");
    mRocky = Map("Rocky planet", "rocky.png");
    mOcean = Map("Ocean planet", "ocean.png");
    mMoon = Map("Moon", "moon.png");
    mTentacle = Map("Tentacle", "tentacle.png", 2.0, 1.0);

    Material chrome;
    chrome.name = "Chrome";
    chrome.shine = 0.9;
    chrome.specular = Vec3(0.9, 0.9, 0.9);
    chrome.diffuseMap = DiffuseMap{"chrome.png"};
    chrome.reflectionMap = ReflectionMap{"environment.png", 0.55};
    mChrome = scene.AddMaterial(chrome);
    chrome.name = "Liquid chrome";
    chrome.reflectionMap->amount = 0.8;
    mBlob = scene.AddMaterial(chrome);

    Material sun;
    sun.name = "Sun";
    sun.lightBeam = true;
    sun.emission = Vec3(1.0, 0.8, 0.4);
    sun.diffuseMap = DiffuseMap{"sun.png"};
    mSun = scene.AddMaterial(sun);
    sun.name = "Corona";
    sun.diffuseMap = DiffuseMap{"corona.png"};
    mCorona = scene.AddMaterial(sun);

    // Glass: a recorded transparency, drawn as an additive glow so that the
    // orrery shows through it.
    Material glass;
    glass.name = "Glass";
    glass.transparency = 0.75;
    glass.lightBeam = true;
    glass.diffuse = Vec3(0.6, 0.85, 1.0);
    glass.diffuseMap = DiffuseMap{"glass.png", 4.0, 2.0};
    mGlass = scene.AddMaterial(glass);

    // Coals: a reflection alone, drawn in full.
    Material embers;
    embers.name = "Embers";
    embers.reflectionMap = ReflectionMap{"embers.png", 1.0};
    mEmbers = scene.AddMaterial(embers);
}

// Four lights, the first four of the file: the orrery's sun (kept first, so
// that it stays a point light for the glows drawn late in the frame) and
// three coloured lights circling the hall, faster at the end: red and green
// low over the floor, where they pool, blue high above.
void Builder::AddLights()
{
    Light& sun = scene.AddLight("Sun light");
    sun.position = kOrrery + Vec3(0.0, 20.0, 0.0);
    sun.color = Vec3(1.0, 0.84, 0.6);

    const auto phase = [](double t) { return t + 0.06 * std::pow(std::max(0.0, t - 100.0), 2.0); };
    struct Orbit {
        const char* name;
        Vec3 color;
        double radius, height, bob, period, start, direction;
    };
    const Orbit orbits[3] = {
        {"Red light", {1.0, 0.4, 0.28}, 48.0, 16.0, 4.0, 40.0, 0.3, 1.0},
        {"Green light", {0.4, 0.95, 0.5}, 78.0, 20.0, 5.0, 30.0, 2.4, -1.0},
        {"Blue light", {0.4, 0.55, 1.0}, 70.0, 58.0, 6.0, 60.0, 2.0, 1.0},
    };
    for (const Orbit& o : orbits) {
        Light& light = scene.AddLight(o.name);
        light.color = o.color;
        const auto at = [o, phase](double t) {
            const double a = o.start + o.direction * 2.0 * kPi * phase(t) / o.period;
            return Vec3(o.radius * std::cos(a), o.height + o.bob * std::sin(0.9 * t + o.start),
                        o.radius * std::sin(a));
        };
        light.position = at(0.0);
        Motion motion;
        SamplePositions(motion, 0.0, kDemoLength, 0.5, at);
        light.positions = motion.positions;
    }
}

// ----- cameras -----

struct Shot {
    const char* name;
    std::function<Vec3(double u)> eye;     // u: 0 at the shot's start, 1 at its end
    std::function<Vec3(double u)> target;
};

// A point on a circle about centre in the x-z plane.
Vec3 Around(const Vec3& centre, double radius, double degrees, double height)
{
    const double a = degrees * kPi / 180.0;
    return Vec3(centre.x + radius * std::cos(a), height, centre.z + radius * std::sin(a));
}

void Builder::AddCameras()
{
    const Vec3 braziersMiddle = (kBraziers[0] + kBraziers[1]) * 0.5;
    const std::vector<Shot> shots = {
        // Arrival: low over the floor towards the pedestal.
        {"Camera Arrival",
         [](double u) {
             const double e = SmoothStep(0.0, 1.0, u) * 0.6 + u * 0.4;
             return Vec3(10.0 * std::sin(u * 2.6), Mix(12.0, 24.0, e), Mix(148.0, 58.0, e));
         },
         [](double u) { return Vec3(-5.0 * std::sin(u * 2.0), Mix(16.0, 18.0, u), Mix(60.0, 0.0, u)); }},
        // Braziers: behind the two braziers, looking in over them.
        {"Camera Braziers",
         [braziersMiddle](double u) { return Around(braziersMiddle, 70.0, Mix(244.0, 296.0, u), Mix(30.0, 46.0, u)); },
         [braziersMiddle](double u) { return braziersMiddle + Vec3(0.0, Mix(36.0, 30.0, u), Mix(12.0, 18.0, u)); }},
        // Shadows: high over the floating shapes.
        {"Camera Shadows",
         [](double u) { return Around(kFloaters, Mix(66.0, 60.0, u), Mix(252.0, 212.0, u), Mix(84.0, 72.0, u)); },
         [](double u) { return kFloaters + Vec3(Mix(4.0, -4.0, u), 12.0, Mix(-4.0, 4.0, u)); }},
        // The blob: close round the pedestal, outside the ring of lamps.
        {"Camera Blob",
         [](double u) { return Around(Vec3(), Mix(38.0, 31.0, u), Mix(200.0, 320.0, u), Mix(25.0, 21.0, u)); },
         [](double u) { return kBlobCentre + Vec3(0.0, Mix(3.0, 1.5, u), 0.0); }},
        // The arm: round the tentacle as it rises.
        {"Camera Arm",
         [](double u) { return Around(kTentacle, Mix(46.0, 40.0, u), Mix(-15.0, 85.0, u), Mix(18.0, 34.0, u)); },
         [](double u) { return kTentacle + Vec3(0.0, Mix(12.0, 28.0, SmoothStep(0.0, 0.4, u)), 0.0); }},
        // The orrery: round the glass dome.
        {"Camera Orrery",
         [](double u) { return Around(kOrrery, Mix(50.0, 44.0, u), Mix(100.0, 190.0, u), Mix(34.0, 26.0, u)); },
         [](double) { return kOrrery + Vec3(0.0, 15.0, 0.0); }},
        // Finale: up and back until the whole hall is in view.
        {"Camera Finale",
         [](double u) {
             const double e = SmoothStep(0.0, 1.0, u);
             const double r = Mix(95.0, 245.0, e);
             const double a = Mix(0.0, 70.0, e) * kPi / 180.0;
             return Vec3(r * std::sin(a), Mix(26.0, 205.0, e), r * std::cos(a));
         },
         [](double u) { return Vec3(0.0, Mix(18.0, -10.0, u), 0.0); }},
    };

    for (std::size_t i = 0; i < shots.size(); ++i) {
        const Shot& shot = shots[i];
        const double start = kShots[i];
        const double end = kShots[i + 1];
        const auto u = [start, end](double t) { return (t - start) / (end - start); };
        const double t0 = std::max(0.0, start - 1.0);
        const double t1 = std::min(kDemoLength, end + 1.0);

        Camera& camera = scene.AddCamera(shot.name);
        camera.startTime = start;
        camera.endTime = end;
        camera.transform.position = shot.eye(u(t0));
        camera.transform.rotation = mas::LookRotation(shot.eye(u(t0)), shot.target(u(t0)));
        camera.target = shot.target(u(t0));
        SamplePositions(camera.motion, t0, t1, 0.5, [&](double t) { return shot.eye(u(t)); });
        SampleRotations(camera.motion, t0, t1, 0.25,
                        [&](double t) { return mas::LookRotation(shot.eye(u(t)), shot.target(u(t))); });
    }
}

// ----- static architecture -----

Vec3 PillarBase(int k)
{
    const double a = (22.5 + 45.0 * k) * kPi / 180.0;
    return Vec3(kPillarRing * std::cos(a), 0.0, kPillarRing * std::sin(a));
}

void Builder::AddArchitecture()
{
    // The floor: small quads, so that lights pool smoothly on it and no
    // triangle near the camera reaches far beyond the screen.
    {
        GeomObject& floor = scene.AddObject("Floor");
        floor.mesh = Grid(2.0 * kHalf, 2.0 * kHalf, 52, 52);
        floor.material = mFloor;
        floor.castShadow = 0;
        floor.receiveShadow = true;
    }

    // Four walls facing in.
    {
        Mesh walls;
        Mesh wall = Grid(2.0 * kHalf, kWallHeight, 24, 5);
        // Stand the grid up facing +z, its top edge up (v = 0 at the top).
        TransformMesh(wall, Mat4::Translation(Vec3(0.0, kWallHeight / 2.0, -kHalf)) * Mat4::Rotation(RotX(kPi / 2.0)));
        for (int side = 0; side < 4; ++side) {
            Mesh part = wall;
            TransformMesh(part, Mat4::Rotation(RotY(side * kPi / 2.0)));
            Append(walls, part);
        }
        GeomObject& o = scene.AddObject("Walls");
        o.mesh = walls;
        o.material = mWall;
        o.castShadow = 0;
    }

    // Eight pillars on a ring: fluted shafts between granite blocks.
    {
        Mesh shafts, blocks;
        for (int k = 0; k < 8; ++k) {
            const Vec3 base = PillarBase(k);
            Mesh shaft = Cylinder(4.5, 46.0, 12, 4, false);
            TransformMesh(shaft, Mat4::Translation(base + Vec3(0.0, 5.0, 0.0)));
            Append(shafts, shaft);
            Mesh plinth = Box(Vec3(7.0, 2.5, 7.0));
            TransformMesh(plinth, Mat4::Translation(base + Vec3(0.0, 2.5, 0.0)));
            Append(blocks, plinth);
            Mesh capital = Box(Vec3(6.5, 2.0, 6.5));
            TransformMesh(capital, Mat4::Translation(base + Vec3(0.0, 53.0, 0.0)));
            Append(blocks, capital);
        }
        GeomObject& s = scene.AddObject("Pillar shafts");
        s.mesh = shafts;
        s.material = mPillar;
        s.castShadow = 0;
        GeomObject& b = scene.AddObject("Pillar blocks");
        b.mesh = blocks;
        b.material = mGranite;
        b.castShadow = 0;
    }

    // The pedestal in the middle.
    {
        const std::vector<ProfilePoint> profile = {{18.0, 0.0}, {18.0, 1.8}, {16.4, 2.2}, {15.0, 3.4},
                                                   {14.0, 8.2}, {15.8, 9.0}, {15.8, kPedestalTop}, {0.0, kPedestalTop}};
        GeomObject& o = scene.AddObject("Pedestal");
        o.mesh = Lathe(profile, 32);
        o.material = mGranite;
        o.castShadow = 0;
    }
}

// ----- the sky -----

// A dome from 40 degrees below the horizon to the zenith, seen from inside and
// drawn unlit (the engine knows it by its name). It is the farthest surface
// of every view, so it comes after the other plain objects (only the
// reflective ones follow it, for the state they leave): the depth test
// then turns away the parts of it that the hall hides, before they are
// textured, instead of the hall drawing over them.
void Builder::AddSky()
{
    std::vector<ProfilePoint> profile;
    const int rings = 10;
    for (int i = 0; i <= rings; ++i) {
        const double e = (-40.0 + 130.0 * i / rings) * kPi / 180.0;
        profile.push_back({kSkyRadius * std::cos(e), kSkyRadius * std::sin(e)});
    }
    profile.back().r = 0.0;
    GeomObject& sky = scene.AddObject("skybox");
    sky.mesh = Lathe(profile, 32, true);
    sky.material = mSky;
    sky.castShadow = 0;
}

// ----- braziers, lamp shades, torch holders -----

constexpr double kBrazierTop = 34.0;

// Where the torches hang along each wall (seen from inside, left to right).
const double kTorchesAlong[] = {-60.0, 60.0};

Vec3 LampPosition(int k)
{
    const double a = (22.5 + 45.0 * k) * kPi / 180.0;
    return Vec3(kLampRing * std::cos(a), kLampHeight, kLampRing * std::sin(a));
}

void Builder::AddFurniture()
{
    Mesh columns, bowls;
    for (const Vec3& at : kBraziers) {
        const double h = kBrazierTop;
        Mesh column = Lathe(
            {{5.5, 0.0}, {5.5, 2.0}, {3.8, 3.0}, {3.0, 4.0}, {3.0, h - 2.0}, {4.2, h - 1.0}, {4.2, h}, {0.0, h}}, 16);
        TransformMesh(column, Mat4::Translation(at));
        Append(columns, column);
        // A bowl: up its outside, over the rim and down its inside.
        Mesh bowl = Lathe({{2.0, h}, {5.0, h + 1.5}, {7.2, h + 3.4}, {8.2, h + 6.2}, {7.7, h + 6.9}, {6.8, h + 6.2},
                           {5.2, h + 5.0}, {2.8, h + 4.4}, {0.0, h + 4.2}},
                          16);
        TransformMesh(bowl, Mat4::Translation(at));
        Append(bowls, bowl);
    }
    GeomObject& c = scene.AddObject("Brazier columns");
    c.mesh = columns;
    c.material = mGranite;
    c.castShadow = 0;
    GeomObject& b = scene.AddObject("Brazier bowls");
    b.mesh = bowls;
    b.material = mBrass;
    b.castShadow = 1;

    // Lamp shades in a ring over the pedestal, hanging on chains from the
    // dark above.
    Mesh shades, chains;
    for (int k = 0; k < kLamps; ++k) {
        const Vec3 at = LampPosition(k);
        Mesh shade = Lathe({{0.8, 3.0}, {3.8, -1.6}, {4.3, -1.9}, {4.5, -1.5}, {1.7, 3.2}, {0.9, 4.6}, {0.0, 4.8}}, 8);
        TransformMesh(shade, Mat4::Translation(at));
        Append(shades, shade);
        Mesh chain = Cylinder(0.3, 200.0, 3, 6, false);
        TransformMesh(chain, Mat4::Translation(at + Vec3(0.0, 4.6, 0.0)));
        Append(chains, chain);
    }
    GeomObject& s = scene.AddObject("Lamp shades");
    s.mesh = shades;
    s.material = mBrass;
    s.castShadow = 0;
    GeomObject& ch = scene.AddObject("Lamp chains");
    ch.mesh = chains;
    ch.material = mGranite;
    ch.castShadow = 0;

    // Torch holders on the walls: a bracket and a cup.
    Mesh holders;
    for (int side = 0; side < 4; ++side)
        for (const double along : kTorchesAlong) {
            Mesh holder = Box(Vec3(0.9, 0.9, 2.4));
            TransformMesh(holder, Mat4::Translation(Vec3(along, 31.0, -kHalf + 2.4)));
            Mesh cup = Lathe({{0.6, 0.0}, {2.0, 2.2}, {2.2, 3.0}, {1.8, 3.0}, {0.0, 1.8}}, 6);
            TransformMesh(cup, Mat4::Translation(Vec3(along, 31.6, -kHalf + 4.3)));
            Append(holder, cup);
            TransformMesh(holder, Mat4::Rotation(RotY(side * kPi / 2.0)));
            Append(holders, holder);
        }
    GeomObject& h = scene.AddObject("Torch holders");
    h.mesh = holders;
    h.material = mBrass;
    h.castShadow = 0;
}

// ----- the orrery: a chain of parents, each with its own scale -----

constexpr double kHubBase = 4.0;
constexpr double kSunHeight = 20.0;

void Builder::AddOrrery()
{
    GeomObject& base = scene.AddObject("Orrery base");
    base.transform.position = kOrrery;
    base.mesh = Lathe(
        {{12.0, 0.0}, {12.0, 1.2}, {10.5, 1.6}, {10.5, 3.0}, {8.0, 3.8}, {1.5, kHubBase}, {0.0, kHubBase}}, 28);
    base.material = mGranite;
    base.castShadow = 0;

    // The hub turns slowly with all its arms; the post is part of it.
    GeomObject& hub = scene.AddObject("Orrery hub");
    hub.parent = "Orrery base";
    hub.transform.position = Vec3(0.0, kHubBase, 0.0);
    const double post = kSunHeight - kHubBase - 3.4;
    hub.mesh = Lathe({{1.0, 0.0}, {1.0, post}, {1.8, post + 0.5}, {1.8, post + 1.2}, {0.0, post + 1.4}}, 12);
    hub.material = mBrass;
    hub.castShadow = 1;
    SampleRotations(hub.motion, 0.0, kDemoLength, 2.0, [](double t) { return RotY(0.15 * t); });

    struct Planet {
        const char* name;
        double height, radius, scale, speed, spin, tilt;
        int material;
        double moonDistance, moonScale, moonSpeed;
    };
    const Planet planets[3] = {
        {"Rocky", 5.0, 9.0, 1.5, 0.9, 1.6, 0.3, mRocky, 2.0, 0.3, 2.6},
        {"Giant", 7.5, 14.5, 2.6, 0.55, 2.2, 0.45, mGasGiant, 1.9, 0.22, 1.8},
        {"Ocean", 10.0, 20.5, 2.0, 0.35, 1.9, 0.4, mOcean, 2.3, 0.28, 2.2},
    };
    for (const Planet& p : planets) {
        const std::string name = p.name;
        // The arm: a rod out from the post, turning about it.
        GeomObject& arm = scene.AddObject("Arm " + name);
        arm.parent = "Orrery hub";
        arm.transform.position = Vec3(0.0, p.height, 0.0);
        Mesh rod = Box(Vec3(p.radius / 2.0, 0.2, 0.2));
        TransformMesh(rod, Mat4::Translation(Vec3(p.radius / 2.0, 0.0, 0.0)));
        arm.mesh = rod;
        arm.material = mBrass;
        const double start = p.radius;  // a different place on each orbit
        SampleRotations(arm.motion, 0.0, kDemoLength, 1.0,
                        [p, start](double t) { return RotY(start + p.speed * t); });

        // The planet: a unit sphere scaled to size, spinning on a tilted axis.
        GeomObject& planet = scene.AddObject("Planet " + name);
        planet.parent = "Arm " + name;
        planet.transform.position = Vec3(p.radius, 0.0, 0.0);
        planet.transform.scale = Vec3(p.scale, p.scale, p.scale);
        planet.mesh = Sphere(1.0, 16, 10);
        planet.material = p.material;
        SampleRotations(planet.motion, 0.0, kDemoLength, 1.0,
                        [p](double t) { return RotZ(p.tilt) * RotY(p.spin * t); });

        // The moon's arm lives in the planet's scaled space, so its length
        // and the moon's size follow the planet's scale.
        GeomObject& moonArm = scene.AddObject("Moon arm " + name);
        moonArm.parent = "Planet " + name;
        Mesh moonRod = Box(Vec3((p.moonDistance - 0.9) / 2.0, 0.05, 0.05));
        TransformMesh(moonRod, Mat4::Translation(Vec3((p.moonDistance + 0.9) / 2.0, 0.0, 0.0)));
        moonArm.mesh = moonRod;
        moonArm.material = mBrass;
        SampleRotations(moonArm.motion, 0.0, kDemoLength, 0.75, [p](double t) { return RotY(p.moonSpeed * t); });

        GeomObject& moon = scene.AddObject("Moon " + name);
        moon.parent = "Moon arm " + name;
        moon.transform.position = Vec3(p.moonDistance, 0.0, 0.0);
        moon.transform.scale = Vec3(p.moonScale, p.moonScale, p.moonScale);
        moon.mesh = Sphere(1.0, 10, 6);
        moon.material = mMoon;
    }
}

// ----- the tentacle: a skin bent by a chain of hidden bones -----

constexpr int kBones = 6;
constexpr double kBoneLength = 9.0;
constexpr double kTentacleHeight = 56.0;

// Height of the tentacle's root: under the floor until it rises.
double TentacleRise(double t) { return Mix(-60.0, 0.0, SmoothStep(60.5, 66.5, t)); }

void Builder::AddTentacle()
{
    // The bones: the first stands at the root, each next one a bone length
    // up its parent. Their names make the engine hide them.
    std::vector<Mat4> initMatrices;
    for (int k = 0; k < kBones; ++k) {
        const std::string name = "Bone0" + std::to_string(k + 1);
        GeomObject& bone = scene.AddObject(name);
        bone.castShadow = 0;
        if (k == 0) {
            bone.transform.position = kTentacle;
            SamplePositions(bone.motion, 0.0, kDemoLength, 0.5,
                            [](double t) { return kTentacle + Vec3(0.0, TentacleRise(t), 0.0); });
            SampleRotations(bone.motion, 0.0, kDemoLength, 0.5, [](double t) {
                return RotZ(0.12 * std::sin(0.7 * t)) * RotX(0.1 * std::sin(0.5 * t + 1.0));
            });
        } else {
            bone.parent = "Bone0" + std::to_string(k);
            bone.transform.position = Vec3(0.0, kBoneLength, 0.0);
            const double amplitude = 0.16 + 0.05 * k;
            SampleRotations(bone.motion, 0.0, kDemoLength, 0.5, [k, amplitude](double t) {
                const double reach = 1.0 + 0.5 * SmoothStep(100.0, 110.0, t);
                return RotZ(amplitude * reach * std::sin(1.3 * t - 0.6 * k)) *
                       RotX(0.7 * amplitude * std::cos(0.9 * t - 0.5 * k));
            });
        }
        // At rest every bone stands upright at its joint.
        initMatrices.push_back(Mat4::Translation(kTentacle + Vec3(0.0, kBoneLength * k, 0.0)));
    }

    // The skin in the hall's own coordinates, its node at the origin, so
    // that each vertex lands at (bone's world) · inverse(bone at rest) · P.
    std::vector<ProfilePoint> profile;
    const int rows = 32;
    for (int i = 0; i <= rows; ++i) {
        const double y = kTentacleHeight * i / rows;
        const double taper = 1.0 - y / (kTentacleHeight + 5.0);
        profile.push_back({0.35 + 4.8 * std::pow(taper, 0.85), y});
    }
    profile.push_back({0.0, kTentacleHeight + 0.5});
    Mesh mesh = Lathe(profile, 14, false, 2.0);
    TransformMesh(mesh, Mat4::Translation(kTentacle));

    mas::Skin skin;
    for (int k = 0; k < kBones; ++k)
        skin.bones.push_back({"Bone0" + std::to_string(k + 1), initMatrices[static_cast<std::size_t>(k)], {}});
    // Each vertex follows the bone it lies on, blended across the joints.
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        const double s = std::max(0.0, mesh.vertices[v].y / kBoneLength);
        const int b = std::min(kBones - 1, static_cast<int>(s));
        const double f = s - b;
        const int index = static_cast<int>(v);
        if (b > 0 && f < 0.4) {
            const double w = SmoothStep(0.0, 1.0, (f + 0.4) / 0.8);
            skin.bones[static_cast<std::size_t>(b - 1)].weights.push_back({index, 1.0 - w});
            skin.bones[static_cast<std::size_t>(b)].weights.push_back({index, w});
        } else if (b < kBones - 1 && f > 0.6) {
            const double w = SmoothStep(0.0, 1.0, (f - 0.6) / 0.8);
            skin.bones[static_cast<std::size_t>(b)].weights.push_back({index, 1.0 - w});
            skin.bones[static_cast<std::size_t>(b + 1)].weights.push_back({index, w});
        } else {
            skin.bones[static_cast<std::size_t>(b)].weights.push_back({index, 1.0});
        }
    }

    GeomObject& tentacle = scene.AddObject("Tentacle");
    tentacle.mesh = mesh;
    tentacle.material = mTentacle;
    tentacle.castShadow = 0;
    tentacle.skin = skin;
}

// ----- floating shapes over the floor, casting shadows -----

struct Floater {
    double x, z, base, amplitude, period, phase;
};

const Floater kCubes[3] = {{-16.0, 9.0, 24.0, 16.0, 7.0, 0.0}, {12.0, 18.0, 22.0, 13.0, 9.0, 2.0},
                           {9.0, -13.0, 30.0, 19.0, 11.0, 4.0}};
const Floater kSpheres[3] = {{-5.0, -20.0, 27.0, 17.0, 8.0, 1.0}, {22.0, 2.0, 24.0, 14.0, 10.0, 3.0},
                             {-22.0, -10.0, 33.0, 20.0, 12.0, 5.0}};

Vec3 FloaterAt(const Floater& f, double t)
{
    return kFloaters + Vec3(f.x, f.base + f.amplitude * std::sin(2.0 * kPi * t / f.period + f.phase), f.z);
}

void Builder::AddFloaters()
{
    for (int i = 0; i < 3; ++i) {
        const Floater f = kCubes[i];
        GeomObject& cube = scene.AddObject("Floating cube " + std::to_string(i + 1));
        cube.mesh = Box(Vec3(4.0, 4.0, 4.0), 2);
        cube.material = mCarved;
        cube.castShadow = 1;  // the short fade
        cube.transform.position = FloaterAt(f, 0.0);
        SamplePositions(cube.motion, 0.0, kDemoLength, 0.5, [f](double t) { return FloaterAt(f, t); });
        const Vec3 axis = mas::Normalize(Vec3(0.3 + 0.2 * i, 1.0, 0.4 - 0.3 * i));
        SampleRotations(cube.motion, 0.0, kDemoLength, 1.0,
                        [axis, i](double t) { return Quat::AxisAngle(axis, (0.5 + 0.2 * i) * t); });
    }
}

// ----- reflective objects: the blob and chrome spheres -----

// The blob's surface point in direction d (unit) at time t: breathing, and
// wobbling hardest while the camera watches it closely.
Vec3 BlobPoint(const Vec3& d, double t)
{
    const double wobble = 0.05 + 0.09 * (SmoothStep(42.0, 47.0, t) - SmoothStep(58.0, 63.0, t)) +
                          0.05 * SmoothStep(100.0, 106.0, t);
    const double around = std::atan2(d.z, d.x);
    const double wave = 0.5 * std::sin(3.0 * d.y * kPi + 0.7 * t) * std::cos(2.0 * around - 0.45 * t) +
                        0.5 * std::sin(3.0 * d.x + 2.0 * d.z - 0.55 * t);
    const double breath = 0.07 * std::sin(2.0 * kPi * t / 10.0);
    const double r = kBlobRadius * (1.0 + breath + wobble * wave);
    return Vec3(d.x * r, d.y * r * (1.0 - 0.5 * breath), d.z * r);
}

constexpr double kBlobFrameStep = 2.0;

void Builder::AddReflective()
{
    GeomObject& blob = scene.AddObject("Blob");
    blob.transform.position = kBlobCentre;
    Mesh sphere = Sphere(kBlobRadius, 24, 14);
    std::vector<Vec3> directions;
    for (const Vec3& v : sphere.vertices)
        directions.push_back(mas::Normalize(v));
    for (std::size_t i = 0; i < directions.size(); ++i)
        sphere.vertices[i] = BlobPoint(directions[i], 0.0);
    blob.mesh = sphere;
    blob.material = mBlob;
    blob.castShadow = 1;
    SampleRotations(blob.motion, 0.0, kDemoLength, 2.0, [](double t) { return RotY(0.2 * t); });
    // A frame every two seconds over the whole run.
    for (int i = 1; i * kBlobFrameStep <= kDemoLength + 1e-9; ++i) {
        const double t = i * kBlobFrameStep;
        mas::MorphFrame frame;
        frame.time = t;
        for (const Vec3& d : directions)
            frame.vertices.push_back(BlobPoint(d, t));
        blob.morphFrames.push_back(std::move(frame));
    }

    for (int i = 0; i < 3; ++i) {
        const Floater f = kSpheres[i];
        GeomObject& ball = scene.AddObject("Floating sphere " + std::to_string(i + 1));
        ball.mesh = Sphere(4.0, 16, 10);
        ball.material = mChrome;
        ball.castShadow = 2;  // the long fade
        ball.transform.position = FloaterAt(f, 0.0);
        SamplePositions(ball.motion, 0.0, kDemoLength, 0.5, [f](double t) { return FloaterAt(f, t); });
    }
}

// ----- glows: the orrery's sun, its corona and the glass dome -----

void Builder::AddGlows()
{
    // Seen from inside, the sun's light (at its centre) meets every visible
    // face head on: the far half of each sphere glows fully.
    GeomObject& sun = scene.AddObject("Orrery sun");
    sun.parent = "Orrery base";
    sun.transform.position = Vec3(0.0, kSunHeight, 0.0);
    sun.mesh = Sphere(2.8, 16, 10, true);
    sun.material = mSun;
    sun.castShadow = 0;
    SampleRotations(sun.motion, 0.0, kDemoLength, 2.0, [](double t) { return RotY(0.3 * t); });

    const double radii[2] = {4.4, 6.6};
    for (int i = 0; i < 2; ++i) {
        GeomObject& corona = scene.AddObject("Corona " + std::to_string(i + 1));
        corona.parent = "Orrery sun";
        corona.mesh = Sphere(radii[i], 14, 8, true);
        corona.material = mCorona;
        corona.castShadow = 0;
        const double direction = i == 0 ? -1.0 : 1.3;
        SampleRotations(corona.motion, 0.0, kDemoLength, 2.0,
                        [direction](double t) { return RotX(0.4) * RotY(direction * 0.5 * t); });
    }

    // The glass dome, drawn from inside too: its far side catches the
    // sun's light.
    GeomObject& dome = scene.AddObject("Glass dome");
    dome.transform.position = kOrrery;
    std::vector<ProfilePoint> profile;
    for (int i = 0; i <= 8; ++i) {
        const double e = 0.5 * kPi * i / 8;
        profile.push_back({32.0 * std::cos(e), 32.0 * std::sin(e)});
    }
    profile.back().r = 0.0;
    dome.mesh = Lathe(profile, 32, true);
    dome.material = mGlass;
    dome.castShadow = 0;
}

// ----- fires on coals: the braziers and the wall torches -----

// A mound of coals of the given radius, upright, turned into the frame of
// an object that carries a fire (its -z up).
Mesh Coals(double radius, double height, int segments)
{
    Mesh mound = Lathe({{radius, 0.0}, {radius * 0.7, height * 0.7}, {0.0, height}}, segments);
    TransformMesh(mound, Mat4::Rotation(kUpright.Conjugate()));
    return mound;
}

void Builder::AddFires()
{
    const mas::Fire brazierFires[2] = {{2.4, 1.1, 360}, {1.6, 0.8, 220}};
    for (int i = 0; i < 2; ++i) {
        GeomObject& coals = scene.AddObject("Brazier coals " + std::to_string(i + 1));
        coals.transform.position = kBraziers[i] + Vec3(0.0, kBrazierTop + 4.3, 0.0);
        coals.transform.rotation = kUpright;
        coals.mesh = Coals(5.8, 2.0, 12);
        coals.material = mEmbers;
        coals.castShadow = 0;
        coals.fire = brazierFires[i];
    }
    int n = 0;
    for (int side = 0; side < 4; ++side)
        for (const double along : kTorchesAlong) {
            GeomObject& torch = scene.AddObject("Torch " + std::to_string(++n));
            torch.transform.position =
                Mat4::Rotation(RotY(side * kPi / 2.0)).TransformPoint(Vec3(along, 33.4, -kHalf + 4.3));
            torch.transform.rotation = kUpright;
            torch.mesh = Coals(1.6, 0.9, 6);
            torch.material = mEmbers;
            torch.castShadow = 0;
            torch.fire = mas::Fire{0.8, 0.5, 32};
        }
}

// ----- lamp bulbs with their light cones, drawn last -----

void Builder::AddLamps()
{
    for (int k = 0; k < kLamps; ++k) {
        GeomObject& bulb = scene.AddObject("Lamp bulb " + std::to_string(k + 1));
        bulb.transform.position = LampPosition(k) + Vec3(0.0, -0.4, 0.0);
        bulb.transform.rotation = kUpright;
        bulb.transform.scale = Vec3(kLampScale, kLampScale, kLampScale);
        bulb.mesh = Sphere(0.6, 6, 4);
        bulb.castShadow = 0;
        bulb.lightBeam = true;
    }
}

mas::Scene Builder::Build()
{
    scene.SetTimeBase(30, 160);
    scene.SetLength(kDemoLength);
    scene.SetComment("The demo's hall, made by make-content");
    AddMaterials();
    AddLights();
    AddCameras();
    // Draw order matters to the engine's state between objects: plain
    // objects first, the unlit sky last of them; then the reflective ones
    // (their pass turns GE lights 2 and 3 into fixed directions for the rest
    // of the frame); then the additive glows, which leave blending on; then
    // coals and fires in turn (each coal's reflection pass switches the
    // fire's blending off again); the light cones last, as they leave
    // texturing off.
    AddArchitecture();
    AddFurniture();
    AddOrrery();
    AddTentacle();
    AddFloaters();
    AddSky();
    AddReflective();
    AddGlows();
    AddFires();
    AddLamps();
    return std::move(scene);
}

}  // namespace

mas::Scene BuildScene() { return Builder().Build(); }

}  // namespace demo
