/*
 * Implements the cube view's math and geometry with plain doubles: column-major 4x4 matrices with
 * a product and a homogeneous point transform, the rotation, perspective and look-at builders, and
 * from them the fixed camera and the angle-driven model rotation. cubeProjectToWindow chains
 * projection, model-view and the viewport mapping to give the pixel for a model point. The
 * geometry is built on the first cubeScene call and shared by every later caller.
 */
#include "CubeScene.h"

#include <cmath>

namespace wmx {

namespace {

constexpr double kPi = 3.14159265358979323846;

Vec3 normalised(const Vec3& v)
{
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero-length vector comes back unchanged instead of being divided by zero.
    return n > 0 ? Vec3{v.x / n, v.y / n, v.z / n} : v;
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

Mat4 Mat4::identity()
{
    Mat4 r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

Mat4 Mat4::operator*(const Mat4& o) const
{
    Mat4 r;
    // Row-by-column product this * o; applied to a point, o acts first, so A * B * p turns p by B
    // and then by A.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += at(row, k) * o.at(k, col);
            r.at(row, col) = s;
        }
    return r;
}

Vec3 Mat4::transform(const Vec3& p, double* w) const
{
    // w = 1 makes the fourth column act as a translation; out[3] is the w that perspective
    // division needs.
    const double in[4] = {p.x, p.y, p.z, 1};
    double out[4];
    for (int row = 0; row < 4; ++row)
        out[row] = at(row, 0) * in[0] + at(row, 1) * in[1] + at(row, 2) * in[2] + at(row, 3) * in[3];
    if (w)
        *w = out[3];
    return {out[0], out[1], out[2]};
}

Mat4 rotationMatrix(double degrees, double ax, double ay, double az)
{
    // Reduce first: a huge angle converted to radians directly loses every digit of its sine.
    const double rad = std::fmod(degrees, 360.0) * kPi / 180.0;
    // The axis need not be unit length: (0, -2, 0) gives the same matrix as (0, -1, 0).
    const Vec3 a = normalised({ax, ay, az});
    // Axis-angle formula with t = 1 - cos; 90 degrees about z gives x' = -y and y' = x.
    const double c = std::cos(rad), s = std::sin(rad), t = 1 - c;
    Mat4 r = Mat4::identity();
    r.at(0, 0) = a.x * a.x * t + c;
    r.at(0, 1) = a.x * a.y * t - a.z * s;
    r.at(0, 2) = a.x * a.z * t + a.y * s;
    r.at(1, 0) = a.y * a.x * t + a.z * s;
    r.at(1, 1) = a.y * a.y * t + c;
    r.at(1, 2) = a.y * a.z * t - a.x * s;
    r.at(2, 0) = a.z * a.x * t - a.y * s;
    r.at(2, 1) = a.z * a.y * t + a.x * s;
    r.at(2, 2) = a.z * a.z * t + c;
    return r;
}

Mat4 perspectiveMatrix(double fovyDegrees, double aspect, double zNear, double zFar)
{
    // Half the vertical field of view in radians; for 80 degrees, tan 40 degrees is about 0.839,
    // so f is about 1.19.
    const double f = 1.0 / std::tan(fovyDegrees * kPi / 360.0);
    Mat4 r;
    r.at(0, 0) = f / aspect;
    r.at(1, 1) = f;
    // Eye-space depth -zNear maps to -1 and -zFar to +1 after division; row 3 puts -z into w, so
    // points in front of the eye get w > 0.
    r.at(2, 2) = (zFar + zNear) / (zNear - zFar);
    r.at(2, 3) = 2 * zFar * zNear / (zNear - zFar);
    r.at(3, 2) = -1;
    return r;
}

Mat4 lookAtMatrix(const Vec3& eye, const Vec3& centre, const Vec3& up)
{
    // Forward, side = forward x up, and an up recomputed exactly perpendicular to both; row 2 is
    // -forward, so the view looks down -z.
    const Vec3 f = normalised({centre.x - eye.x, centre.y - eye.y, centre.z - eye.z});
    const Vec3 s = normalised(cross(f, up));
    const Vec3 u = cross(s, f);
    Mat4 r = Mat4::identity();
    r.at(0, 0) = s.x, r.at(0, 1) = s.y, r.at(0, 2) = s.z;
    r.at(1, 0) = u.x, r.at(1, 1) = u.y, r.at(1, 2) = u.z;
    r.at(2, 0) = -f.x, r.at(2, 1) = -f.y, r.at(2, 2) = -f.z;
    Mat4 t = Mat4::identity();
    t.at(0, 3) = -eye.x, t.at(1, 3) = -eye.y, t.at(2, 3) = -eye.z;
    // Rotation times translation: the eye is moved to the origin first, then the axes are turned.
    return r * t;
}

void CubePose::follow(const CubeAngles& a)
{
    // The three are tested together, so one bad angle discards the other two as well.
    if (std::isfinite(a.CubePitch) && std::isfinite(a.CubeRoll) && std::isfinite(a.CubeHeading))
        pose_ = a;
}

Mat4 cubeProjection(int width, int height)
{
    // 800 x 600 gives aspect 1.333; a zero or negative side gives 1.
    const double aspect = width > 0 && height > 0 ? double(width) / double(height) : 1.0;
    return perspectiveMatrix(80, aspect, 0.01, 100) * lookAtMatrix({0, 3, 3.2}, {0, 0, 0}, {0, 1, 0});
}

Mat4 cubeModelView(const CubeAngles& a)
{
    // In this product roll acts on the model point first, then pitch, then heading.
    return rotationMatrix(a.CubeHeading, 0, -1, 0) * rotationMatrix(a.CubePitch, -1, 0, 0) *
           rotationMatrix(a.CubeRoll, 0, 0, 1);
}

bool cubeProjectToWindow(const Vec3& model, const CubeAngles& a, int width, int height, double& px,
                         double& py)
{
    double w = 0;
    const Vec3 clip = (cubeProjection(width, height) * cubeModelView(a)).transform(model, &w);
    // The negated test also rejects a NaN w, and w = 0 never reaches the division.
    if (!(w > 0))
        return false;
    // Normalised -1..1 maps to 0..width, and y is flipped because pixels grow downward; the origin
    // with all angles zero lands at (width / 2, height / 2), since the camera looks at it.
    px = (clip.x / w + 1) / 2 * width;
    py = (1 - clip.y / w) / 2 * height;
    return true;
}

namespace {

// One tube of radius 0.2 in segments of 0.4; the counters are 32-bit floats and the ring stops
// just short of closing, like the loops that first drew it.
template <typename Emit>
void ring(std::vector<std::array<float, 3>>& out, Emit emit)
{
    // Steps of 0.02 give about 315 positions around the tube; each emit adds a pair of vertices to
    // the strip.
    for (float t = 0; t <= 2 * kPi; t += 0.02f) {
        const float c = 0.2f * std::cos(t), s = 0.2f * std::sin(t);
        emit(out, c, s);
    }
}

std::vector<CubePrimitive> buildScene()
{
    std::vector<CubePrimitive> scene;
    const CubeColour green{0, 1, 0}, blue{0, 0, 1}, red{1, 0, 0};
    // z0 takes 0, -0.4, ... -2.0: six strips covering z from 0 to -2.4; the bound -2.1 lies
    // between -2.0 and -2.4, so float drift in z0 cannot add or drop a strip.
    for (float z0 = 0; z0 >= -2.1f; z0 -= 0.4f) {
        CubePrimitive p{CubePrimitive::TriangleStrip, green, {}};
        ring(p.vertices, [z0](auto& o, float c, float s) {
            o.push_back({c, s, z0});
            o.push_back({c, s, z0 - 0.4f});
        });
        scene.push_back(std::move(p));
    }
    // y0 takes 0, 0.4, 0.8 and 1.2: four strips reaching y = 1.6, past the arrow head's base at
    // 1.5.
    for (float y0 = 0; y0 <= 1.5f; y0 += 0.4f) {
        CubePrimitive p{CubePrimitive::TriangleStrip, blue, {}};
        ring(p.vertices, [y0](auto& o, float c, float s) {
            o.push_back({c, y0, s});
            o.push_back({c, y0 + 0.4f, s});
        });
        scene.push_back(std::move(p));
    }
    // Six strips again, reaching x = -2.4; with the others that makes 6 + 4 + 6 strips.
    for (float x0 = 0; x0 >= -2.3f; x0 -= 0.4f) {
        CubePrimitive p{CubePrimitive::TriangleStrip, red, {}};
        ring(p.vertices, [x0](auto& o, float c, float s) {
            o.push_back({x0, c, s});
            o.push_back({x0 - 0.4f, c, s});
        });
        scene.push_back(std::move(p));
    }
    using V = std::array<float, 3>;
    const V b{0, 2, 0}, r{-2.8f, 0, 0}, g{0, 0, -2.8f};
    // Each arrow head is four triangles from its tip to the edges of a 0.4 square: here the tip is
    // at y = 2 over a base at y = 1.5.
    scene.push_back({CubePrimitive::Triangles, blue,
                     {b, {-0.2f, 1.5f, 0.2f}, {0.2f, 1.5f, 0.2f}, b, {0.2f, 1.5f, 0.2f}, {0.2f, 1.5f, -0.2f},
                      b, {0.2f, 1.5f, -0.2f}, {-0.2f, 1.5f, -0.2f}, b, {-0.2f, 1.5f, -0.2f}, {-0.2f, 1.5f, 0.2f}}});
    // Tip at x = -2.8 over a base square at x = -2.3.
    scene.push_back({CubePrimitive::Triangles, red,
                     {r, {-2.3f, 0.2f, 0.2f}, {-2.3f, -0.2f, 0.2f}, r, {-2.3f, 0.2f, -0.2f}, {-2.3f, 0.2f, 0.2f},
                      r, {-2.3f, 0.2f, -0.2f}, {-2.3f, -0.2f, -0.2f}, r, {-2.3f, -0.2f, -0.2f},
                      {-2.3f, -0.2f, 0.2f}}});
    // Tip at z = -2.8 over a base square at z = -2.4.
    scene.push_back({CubePrimitive::Triangles, green,
                     {g, {0.2f, 0.2f, -2.4f}, {-0.2f, 0.2f, -2.4f}, g, {0.2f, 0.2f, -2.4f}, {0.2f, -0.2f, -2.4f},
                      g, {-0.2f, -0.2f, -2.4f}, {-0.2f, 0.2f, -2.4f}, g, {-0.2f, -0.2f, -2.4f},
                      {0.2f, -0.2f, -2.4f}}});
    // Half-extents: the box spans x and z from -1.2 to 1.2 and y from -0.5 to 0.5; the faces
    // follow as top, bottom, +z, -z, -x, +x.
    const float X = 1.2f, Y = 0.5f, Z = 1.2f;
    scene.push_back({CubePrimitive::Quads, {1, 1, 0}, {{X, Y, -Z}, {-X, Y, -Z}, {-X, Y, Z}, {X, Y, Z}}});
    scene.push_back({CubePrimitive::Quads, {1, 0.5, 0}, {{X, -Y, Z}, {-X, -Y, Z}, {-X, -Y, -Z}, {X, -Y, -Z}}});
    scene.push_back({CubePrimitive::Quads, {0, 1, 0}, {{X, Y, Z}, {-X, Y, Z}, {-X, -Y, Z}, {X, -Y, Z}}});
    scene.push_back({CubePrimitive::Quads, {1, 0, 0}, {{X, -Y, -Z}, {-X, -Y, -Z}, {-X, Y, -Z}, {X, Y, -Z}}});
    scene.push_back({CubePrimitive::Quads, {0, 0, 1}, {{-X, Y, Z}, {-X, Y, -Z}, {-X, -Y, -Z}, {-X, -Y, Z}}});
    scene.push_back({CubePrimitive::Quads, {1, 0, 1.5}, {{X, Y, -Z}, {X, Y, Z}, {X, -Y, Z}, {X, -Y, -Z}}});
    return scene;
}

}  // namespace

const std::vector<CubePrimitive>& cubeScene()
{
    // A function-local static: built once on the first call, with the language making that
    // initialisation run once even across threads, and kept until program exit.
    static const std::vector<CubePrimitive> scene = buildScene();
    return scene;
}

}  // namespace wmx
