#pragma once
// An RGBA colour of four floats. The constructors and setters keep every
// component in 0 to 1; only Scale may take them outside until Clamp.

#include <concepts>
#include <cstdint>

namespace Orv {

class Color {
public:
    // All four 0.
    Color() = default;
    // Each component clamped to 0..1.
    Color(float red, float green, float blue, float alpha);
    // From four bytes: each value / 255. Chosen only for four uint8_t
    // arguments, so that Color(0, 0, 0, 1) is the float colour.
    template <std::same_as<uint8_t> Byte>
    Color(Byte red, Byte green, Byte blue, Byte alpha)
    {
        SetBytes(red, green, blue, alpha);
    }
    // Each component of `color` times `factor`, clamped.
    Color(const Color& color, float factor);
    Color(const Color&) = default;
    Color& operator=(const Color&) = default;
    virtual ~Color();

    // As the constructors; the three-component forms set alpha to 0.
    void Set(float red, float green, float blue, float alpha);
    void Set(float red, float green, float blue);
    // Each value is taken as (value & 255) / 255.
    void SetBytes(int red, int green, int blue, int alpha);
    void SetBytes(int red, int green, int blue);

    void Get(float& red, float& green, float& blue, float& alpha) const;
    void Get(float& red, float& green, float& blue) const;
    float GetRed() const { return red; }
    float GetGreen() const { return green; }
    float GetBlue() const { return blue; }
    float GetAlpha() const { return alpha; }

    // Byte forms: component x 255 truncated towards zero, low 8 bits.
    void GetBytes(uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha) const;
    void GetBytes(uint8_t& red, uint8_t& green, uint8_t& blue) const;
    uint8_t GetRedByte() const;
    uint8_t GetGreenByte() const;
    uint8_t GetBlueByte() const;
    uint8_t GetAlphaByte() const;

    // Multiplies all four components by factor, without clamping.
    void Scale(float factor);
    // Brings every component back into 0..1.
    void Clamp();

private:
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
};

}  // namespace Orv
