/*
 * Paints the demo's textures procedurally from seeded, tileable noise. Hash scrambles integers.
 * Lattice wraps them into periodic values in [0, 1). Noise, Fbm and CellDistance build smooth and
 * cellular patterns from those values. Paint calls a per-texel function at each texel centre, and
 * each image function combines these pieces with fixed seeds, so every run gives the same pixels.
 * MakeTextures starts from the engine's own textures and appends each image under its file name.
 */
#include "demo_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace demo {
namespace {

using content::Channel;
using content::Image;
using content::Rgba;

constexpr double kPi = 3.14159265358979323846;

// A linear colour with componentwise arithmetic. Components can exceed 1 while glows are added,
// and they are only converted at ToRgba.
struct Color {
    double r, g, b;
    Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b}; }
    Color operator*(double s) const { return {r * s, g * s, b * s}; }
    Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b}; }
};

// t = 0 gives a and t = 1 gives b. t is not clamped.
Color Mix(const Color& a, const Color& b, double t) { return a * (1.0 - t) + b * t; }
double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
// For example, SmoothStep(0, 12, 6) gives t = 0.5 and returns 0.5. With e0 > e1 the ramp falls:
// SmoothStep(30, 0, x) is 1 at 0 and 0 at 30.
double SmoothStep(double e0, double e1, double x)
{
    const double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}

Rgba ToRgba(const Color& c, double alpha = 1.0) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(alpha)}; }

// ----- seeded noise, tileable over the unit square -----

uint32_t Hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// A value in [0, 1) for the lattice point (x, y) of a pattern with the
// given periods.
double Lattice(int x, int y, int periodX, int periodY, uint32_t seed)
{
    // Wraps into [0, period) even for negatives. For example, x = -1 with period 4 gives ((-1 % 4)
    // + 4) % 4 = 3. This wrapping is what makes every pattern tile.
    const int wx = ((x % periodX) + periodX) % periodX;
    const int wy = ((y % periodY) + periodY) % periodY;
    const uint32_t h =
        Hash(static_cast<uint32_t>(wx) * 0x9E3779B1u ^ Hash(static_cast<uint32_t>(wy) + seed * 0x85EBCA77u));
    // Dividing by 2³² maps the full 32-bit range into [0, 1).
    return static_cast<double>(h) / 4294967296.0;
}

// Value noise at (u, v) of the unit square with cellsX by cellsY cells;
// repeats with the square.
double Noise(double u, double v, int cellsX, int cellsY, uint32_t seed)
{
    const double x = u * cellsX;
    const double y = v * cellsY;
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    // The eased fraction hides the cell grid. For example, u = 0.6 with 4 cells gives x = 2.4, ix
    // = 2 and tx = SmoothStep(0.4) = 0.352. At u = 1, ix equals cellsX, which Lattice wraps to 0,
    // so the edge matches u = 0.
    const double tx = SmoothStep(0.0, 1.0, x - fx);
    const double ty = SmoothStep(0.0, 1.0, y - fy);
    const double a = Lattice(ix, iy, cellsX, cellsY, seed);
    const double b = Lattice(ix + 1, iy, cellsX, cellsY, seed);
    const double c = Lattice(ix, iy + 1, cellsX, cellsY, seed);
    const double d = Lattice(ix + 1, iy + 1, cellsX, cellsY, seed);
    return (a * (1.0 - tx) + b * tx) * (1.0 - ty) + (c * (1.0 - tx) + d * tx) * ty;
}

// Octaves of noise, each with twice the cells of the last; about 0 to 1.
double Fbm(double u, double v, int cellsX, int cellsY, int octaves, uint32_t seed)
{
    double sum = 0.0;
    double weight = 0.5;
    double total = 0.0;
    for (int o = 0; o < octaves; ++o) {
        // Shifting doubles the cells per octave, and a different seed per octave keeps the octaves
        // unrelated. The weights are 0.5, 0.25, and so on, and dividing by their sum (0.875 for
        // three octaves) keeps the result within [0, 1).
        sum += weight * Noise(u, v, cellsX << o, cellsY << o, seed + static_cast<uint32_t>(o) * 101u);
        total += weight;
        weight *= 0.5;
    }
    return sum / total;
}

// Distance to the nearest of one seeded point per cell (tileable), in
// cell units.
double CellDistance(double u, double v, int cells, uint32_t seed)
{
    const double x = u * cells;
    const double y = v * cells;
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    // A starting value larger than any distance the 3 by 3 search can return.
    double best = 10.0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int cx = ix + dx;
            const int cy = iy + dy;
            // Each cell's point sits between 0.15 and 0.85 of the cell, away from its borders.
            // Searching only the neighbouring cells then finds the nearest point.
            const double px = cx + 0.15 + 0.7 * Lattice(cx, cy, cells, cells, seed);
            const double py = cy + 0.15 + 0.7 * Lattice(cx, cy, cells, cells, seed + 7u);
            best = std::min(best, std::hypot(x - px, y - py));
        }
    return best;
}

// Fills an image from a function of the texel centre in the unit square.
Image Paint(int width, int height, bool alpha, const std::function<Rgba(double u, double v, int x, int y)>& f)
{
    Image image(width, height, alpha);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.Set(x, y, f((x + 0.5) / width, (y + 0.5) / height, x, y));
    return image;
}

// ----- the images -----

// Polished stone tiles, four by four, in two marbles with dark joints.
Image FloorTiles()
{
    return Paint(128, 128, false, [](double u, double v, int x, int y) {
        const int tx = x / 32;
        const int ty = y / 32;
        const int lx = x % 32;
        const int ly = y % 32;
        // edge is the distance in texels to the nearest border of the 32-texel tile. 0 is the dark
        // joint and 1 is a darker bevel.
        const int edge = std::min(std::min(lx, 31 - lx), std::min(ly, 31 - ly));
        const bool light = ((tx + ty) & 1) == 0;
        const double warp = Fbm(u, v, 4, 4, 4, light ? 11u : 12u);
        // The power of 0.25 pushes most values towards 1, so the vein colour shows only where the
        // sine is near zero.
        const double vein = std::pow(std::fabs(std::sin((u * 3.0 + v * 5.0 + warp * 4.0) * kPi)), 0.25);
        const double tile = 0.9 + 0.2 * Lattice(tx, ty, 4, 4, 5u);
        const Color marble = light ? Color{0.86, 0.82, 0.74} : Color{0.34, 0.40, 0.42};
        const Color veinColor = light ? Color{0.55, 0.50, 0.46} : Color{0.62, 0.66, 0.62};
        Color c = Mix(veinColor, marble, vein) * tile;
        c = c * (0.92 + 0.16 * Fbm(u, v, 16, 16, 2, 13u));
        if (edge < 1)
            c = Color{0.10, 0.09, 0.08};
        else if (edge < 2)
            c = c * 0.72;
        return ToRgba(c);
    });
}

// Sandstone blocks in staggered courses with mortar joints.
Image WallBlocks()
{
    return Paint(128, 128, false, [](double u, double v, int x, int y) {
        const int row = y / 16;
        // Courses are 16 texels high, and odd courses shift by half a 32-texel block. The % 4
        // wraps the overhanging half block back to column 0, so the texture tiles across.
        const int shifted = x + ((row & 1) ? 16 : 0);
        const int column = (shifted / 32) % 4;
        const int lx = shifted % 32;
        const int ly = y % 16;
        const int edge = std::min(std::min(lx, 31 - lx), std::min(ly, 15 - ly));
        const double block = 0.82 + 0.3 * Lattice(column, row, 4, 8, 21u);
        const double grain = Fbm(u, v, 8, 8, 5, 22u);
        Color c = Mix(Color{0.55, 0.42, 0.30}, Color{0.78, 0.64, 0.46}, grain) * block;
        const double chip = SmoothStep(0.72, 0.8, Fbm(u, v, 16, 16, 3, 23u));
        c = c * (1.0 - 0.35 * chip);
        if (edge < 1)
            c = Color{0.20, 0.17, 0.14};
        else if (edge < 2)
            c = c * 0.8;
        return ToRgba(c);
    });
}

// A fluted marble shaft: eight flutes across, veined.
Image PillarFlutes()
{
    return Paint(64, 128, false, [](double u, double v, int, int) {
        // Eight cosine cycles across u give the flutes. They scale the brightness between 0.62 and
        // 1.
        const double flute = 0.5 + 0.5 * std::cos(u * 8.0 * 2.0 * kPi);
        const double warp = Fbm(u, v, 4, 8, 4, 31u);
        const double vein = std::pow(std::fabs(std::sin((v * 6.0 + warp * 5.0) * kPi)), 0.3);
        Color c = Mix(Color{0.66, 0.62, 0.58}, Color{0.93, 0.90, 0.84}, vein);
        c = c * (0.62 + 0.38 * std::pow(flute, 0.6));
        return ToRgba(c);
    });
}

// The night sky from the zenith (v = 0) to 40 degrees below the horizon
// (v = 1): a dark gradient with a dusky glow at the horizon, stars and a
// faint band of nebula.
Image NightSky()
{
    return Paint(512, 128, false, [](double u, double v, int x, int y) {
        // v = 0 gives 90 degrees and v = 1 gives -40 degrees. For example, v = 0.5 gives 25
        // degrees.
        const double elevation = 90.0 - 130.0 * v;  // degrees
        const Color zenith{0.01, 0.015, 0.06};
        const Color high{0.04, 0.05, 0.16};
        const Color horizon{0.34, 0.16, 0.30};
        const Color below{0.05, 0.03, 0.06};
        Color c;
        if (elevation > 35.0)
            c = Mix(high, zenith, SmoothStep(35.0, 90.0, elevation));
        else if (elevation > 0.0)
            c = Mix(horizon, high, std::pow(elevation / 35.0, 0.6));
        else
            c = Mix(horizon, below, SmoothStep(0.0, 12.0, -elevation));
        // A warm glow low in one quarter of the sky.
        const double glow = std::exp(-std::pow((u - 0.3) * 5.0, 2.0)) * SmoothStep(30.0, 0.0, elevation) *
                            SmoothStep(-10.0, 0.0, elevation);
        c = c + Color{0.35, 0.16, 0.05} * glow;
        // The nebula: a band across the sky, broken by noise.
        if (elevation > 0.0) {
            // A Gaussian band centred at v = 0.32, wobbling ±0.08 over one full sine cycle around
            // u, so that it meets itself at the seam.
            const double band = std::exp(-std::pow((v - 0.32 - 0.08 * std::sin(u * 2.0 * kPi)) * 9.0, 2.0));
            const double cloud = SmoothStep(0.45, 0.8, Fbm(u, v, 8, 4, 5, 41u));
            c = c + Color{0.16, 0.08, 0.22} * (band * cloud);
            // Stars, denser away from the horizon.
            const double chance = Lattice(x, y, 512, 128, 42u);
            // At most 0.6% of texels become stars, reached from 25 degrees up and fading to none
            // at the horizon.
            const double density = 0.006 * SmoothStep(0.0, 25.0, elevation);
            if (chance < density) {
                const double brightness = 0.2 + 0.6 * std::pow(Lattice(x, y, 512, 128, 43u), 2.0);
                const double tint = Lattice(x, y, 512, 128, 44u);
                c = c + Mix(Color{1.0, 0.85, 0.7}, Color{0.75, 0.85, 1.0}, tint) * brightness;
            }
        }
        return ToRgba(c);
    });
}

// What a chrome surface mirrors, looked up by its normal seen from the
// camera: the night sky above, the hall's glow and lamps at the horizon,
// the tiled floor below.
Image Environment()
{
    return Paint(128, 128, false, [](double u, double v, int, int) {
        // u and v map to a normal's x and y in [-1, 1], with u = 0 giving nx = 1. The upper half
        // (ny > 0) is sky.
        const double nx = 1.0 - 2.0 * u;
        const double ny = 1.0 - 2.0 * v;
        Color c;
        if (ny > 0.0) {
            c = Mix(Color{0.30, 0.22, 0.42}, Color{0.10, 0.12, 0.30}, std::pow(ny, 0.6));
            const double clouds = SmoothStep(0.5, 0.8, Fbm(u, v, 4, 4, 4, 51u));
            c = Mix(c, Color{0.55, 0.45, 0.70}, clouds * 0.6);
        } else {
            const double d = -ny;
            // Dividing by 0.3 + d makes columns wider further down: about 40 across at the horizon
            // and about 9 at d = 1. Rows come from d * 8.
            const double checker = ((static_cast<int>(std::floor(u * 12.0 / (0.3 + d))) +
                                     static_cast<int>(std::floor(d * 8.0))) & 1)
                                       ? 1.0
                                       : 0.65;
            c = Mix(Color{0.50, 0.38, 0.26}, Color{0.10, 0.07, 0.05}, std::pow(d, 0.5)) * checker;
        }
        // The warm horizon and the coloured lamps along it.
        const double band = std::exp(-std::pow(ny / 0.08, 2.0));
        c = Mix(c, Color{1.0, 0.78, 0.52}, band * 0.8);
        const struct {
            double x, y;
            Color color;
        } lamps[5] = {{-0.55, 0.1, {1.0, 0.35, 0.25}}, {0.12, 0.16, {0.35, 1.0, 0.45}},
                      {0.62, 0.06, {0.4, 0.55, 1.0}},  {-0.15, -0.22, {1.0, 0.8, 0.45}},
                      {0.3, 0.55, {1.0, 1.0, 1.0}}};
        for (const auto& lamp : lamps) {
            const double r = std::hypot(nx - lamp.x, ny - lamp.y);
            c = c + lamp.color * (0.9 * std::exp(-std::pow(r / 0.1, 2.0)));
        }
        return ToRgba(c);
    });
}

// Brushed brass with darker patina.
Image Brass()
{
    return Paint(128, 128, false, [](double u, double v, int, int) {
        // With 2 cells across u and 64 down v, the noise changes quickly in v and slowly in u,
        // giving long streaks along u.
        const double brush = Fbm(u, v, 2, 64, 3, 61u);
        const double patina = SmoothStep(0.6, 0.75, Fbm(u, v, 6, 6, 4, 62u));
        Color c = Mix(Color{0.62, 0.45, 0.18}, Color{0.95, 0.78, 0.40}, brush);
        c = Mix(c, Color{0.30, 0.42, 0.32}, patina * 0.6);
        return ToRgba(c);
    });
}

// A carved stone face for the floating cubes: a gold frame around a
// diamond pattern.
Image CarvedCube()
{
    return Paint(128, 128, false, [](double u, double v, int x, int y) {
        // edge is the distance to the image border. The frame check comes last, so it overrides
        // the diamonds within 10 texels of the border.
        const int edge = std::min(std::min(x, 127 - x), std::min(y, 127 - y));
        const double grain = Fbm(u, v, 8, 8, 4, 71u);
        Color c = Mix(Color{0.18, 0.36, 0.40}, Color{0.32, 0.55, 0.58}, grain);
        const double dx = std::fabs(u - 0.5);
        const double dy = std::fabs(v - 0.5);
        // |dx| + |dy| is constant on a diamond. Outlines are drawn at 0.3 and 0.18, with a disc of
        // radius 0.07 at the centre.
        const double diamond = dx + dy;
        if (std::fabs(diamond - 0.3) < 0.025 || std::fabs(diamond - 0.18) < 0.02)
            c = Color{0.85, 0.68, 0.30};
        if (std::hypot(dx, dy) < 0.07)
            c = Color{0.95, 0.80, 0.40};
        if (edge < 10)
            c = Mix(Color{0.70, 0.52, 0.20}, Color{0.95, 0.80, 0.45}, grain) * (edge < 2 ? 0.5 : 1.0);
        return ToRgba(c);
    });
}

// Planets: bands, rock, oceans; and a grey moon. Wide images cover the
// sphere once around.
Image GasGiant()
{
    return Paint(128, 64, false, [](double u, double v, int, int) {
        const double turbulence = Fbm(u, v, 8, 4, 4, 81u);
        // The noise bends 4.5 sine cycles down v into the planet's bands.
        const double band = std::sin((v * 9.0 + turbulence * 1.2) * kPi);
        Color c = Mix(Color{0.72, 0.45, 0.25}, Color{0.96, 0.86, 0.66}, 0.5 + 0.5 * band);
        // Scaling u by 2 and v by 4 makes the spot twice as wide as it is tall in texture space.
        // It is fully red below 0.15 and fades out by 0.3.
        const double spot = std::hypot((u - 0.3) * 2.0, (v - 0.62) * 4.0);
        c = Mix(Color{0.75, 0.25, 0.15}, c, SmoothStep(0.15, 0.3, spot));
        return ToRgba(c);
    });
}

Image RockyPlanet()
{
    return Paint(128, 64, false, [](double u, double v, int, int) {
        const double ground = Fbm(u, v, 8, 4, 5, 91u);
        Color c = Mix(Color{0.45, 0.16, 0.08}, Color{0.85, 0.45, 0.25}, ground);
        const double crater = CellDistance(u, v, 6, 92u);
        if (crater < 0.22)
            c = c * (0.6 + 1.2 * crater);
        return ToRgba(c);
    });
}

Image OceanPlanet()
{
    return Paint(128, 64, false, [](double u, double v, int, int) {
        const double land = Fbm(u, v, 6, 3, 5, 101u);
        Color c = land > 0.55 ? Mix(Color{0.25, 0.55, 0.20}, Color{0.60, 0.50, 0.30}, SmoothStep(0.55, 0.75, land))
                              : Mix(Color{0.05, 0.15, 0.45}, Color{0.15, 0.40, 0.75}, land / 0.55);
        // Ice covers the poles fully within 0.04 of either edge in v and fades out by 0.12. Taking
        // the larger of ice and cloud avoids doubling where they overlap.
        const double pole = SmoothStep(0.12, 0.04, std::min(v, 1.0 - v));
        const double cloud = SmoothStep(0.6, 0.8, Fbm(u, v, 12, 6, 3, 102u));
        c = Mix(c, Color{0.95, 0.97, 1.0}, std::max(pole, cloud * 0.8));
        return ToRgba(c);
    });
}

Image Moon()
{
    return Paint(64, 32, false, [](double u, double v, int, int) {
        Color c = Mix(Color{0.35, 0.35, 0.37}, Color{0.78, 0.78, 0.76}, Fbm(u, v, 8, 4, 4, 111u));
        const double crater = CellDistance(u, v, 8, 112u);
        if (crater < 0.25)
            c = c * (0.55 + 1.6 * crater);
        return ToRgba(c);
    });
}

// The sun's surface and its corona, drawn as additive glows.
Image SunSurface()
{
    return Paint(64, 64, true, [](double u, double v, int, int) {
        const double boil = Fbm(u, v, 8, 8, 4, 121u);
        const Color c = Mix(Color{1.0, 0.55, 0.10}, Color{1.0, 0.95, 0.70}, boil);
        return ToRgba(c, 1.0);
    });
}

Image Corona()
{
    return Paint(64, 64, true, [](double u, double v, int, int) {
        const double streak = Fbm(u, v * 0.25, 16, 2, 3, 131u);
        // Alpha stays between 0.25 and 0.65, brightest along the stretched streaks.
        const double a = 0.25 + 0.4 * SmoothStep(0.35, 0.8, streak);
        return ToRgba(Color{1.0, 0.62, 0.22}, a);
    });
}

// Pale glass with diagonal glints; mostly see-through where the engine
// blends it.
Image Glass()
{
    return Paint(64, 64, true, [](double u, double v, int, int) {
        // The power of 24 narrows each sine peak to a thin glint. Alpha then ranges from 0.3 to
        // 0.8.
        const double glint = std::pow(std::fabs(std::sin((u + v) * 3.0 * kPi)), 24.0);
        const double a = 0.3 + 0.5 * glint;
        return ToRgba(Mix(Color{0.55, 0.80, 1.0}, Color{1.0, 1.0, 1.0}, glint), a);
    });
}

// Scales of the tentacle, lighter towards its tip (v = 0).
Image TentacleSkin()
{
    return Paint(128, 128, false, [](double u, double v, int, int) {
        const double cell = CellDistance(u, v, 12, 141u);
        const Color base = Mix(Color{0.50, 0.70, 0.62}, Color{0.30, 0.12, 0.40}, v);
        // CellDistance is small near each scale's seed point. The scales are therefore dark at the
        // centre and brighten outward, with the darkest core below 0.06.
        Color c = base * (0.55 + 0.9 * SmoothStep(0.05, 0.45, cell));
        if (cell < 0.06)
            c = c * 0.4;
        return ToRgba(c);
    });
}

// Dark speckled granite for the plinths.
Image Granite()
{
    return Paint(128, 128, false, [](double u, double v, int x, int y) {
        Color c = Mix(Color{0.16, 0.16, 0.19}, Color{0.32, 0.31, 0.34}, Fbm(u, v, 8, 8, 4, 151u));
        const double speck = Lattice(x, y, 128, 128, 152u);
        // About 7% of texels become pale specks and 5% darker ones, chosen per texel.
        if (speck > 0.93)
            c = Color{0.72, 0.70, 0.66};
        else if (speck < 0.05)
            c = c * 0.5;
        return ToRgba(c);
    });
}

// Glowing coals, the embers' environment.
Image Embers()
{
    return Paint(64, 64, false, [](double u, double v, int, int) {
        const double heat = Fbm(u, v, 8, 8, 4, 161u);
        // A two-part ramp: below heat 0.5 the coals go from dark red to orange, and above it from
        // orange to pale yellow.
        const Color c = heat > 0.5 ? Mix(Color{1.0, 0.35, 0.05}, Color{1.0, 0.9, 0.45}, (heat - 0.5) * 2.0)
                                   : Mix(Color{0.25, 0.03, 0.01}, Color{1.0, 0.35, 0.05}, heat * 2.0);
        return ToRgba(c);
    });
}

// Dark blued steel under the chrome reflections.
Image Chrome()
{
    return Paint(64, 64, false, [](double u, double v, int, int) {
        const double n = Fbm(u, v, 4, 4, 3, 171u);
        return ToRgba(Mix(Color{0.06, 0.07, 0.11}, Color{0.20, 0.23, 0.32}, n));
    });
}

}  // namespace

std::vector<NamedImage> MakeTextures()
{
    // The engine's own textures come first. The demo's images are appended after them in this
    // order.
    std::vector<NamedImage> images = content::EngineTextures();
    // The image is moved into the list instead of copied.
    const auto add = [&](const char* name, Image image) { images.push_back({name, std::move(image)}); };
    add("floor.png", FloorTiles());
    add("wall.png", WallBlocks());
    add("pillar.png", PillarFlutes());
    add("sky.png", NightSky());
    add("environment.png", Environment());
    add("brass.png", Brass());
    add("carved.png", CarvedCube());
    add("gasgiant.png", GasGiant());
    add("rocky.png", RockyPlanet());
    add("ocean.png", OceanPlanet());
    add("moon.png", Moon());
    add("sun.png", SunSurface());
    add("corona.png", Corona());
    add("glass.png", Glass());
    add("tentacle.png", TentacleSkin());
    add("granite.png", Granite());
    add("embers.png", Embers());
    add("chrome.png", Chrome());
    return images;
}

}  // namespace demo
