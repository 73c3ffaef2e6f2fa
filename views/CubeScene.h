#pragma once
// The cube view's scene and camera without any window or GL: the matrices the view loads, the
// geometry it draws, and where a model point lands on the screen (which the tests use to read
// pixels back). Column-major 4x4 matrices, as GL loads them.
#include <array>
#include <cstdint>
#include <vector>

namespace wmx {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

struct Mat4 {
    std::array<double, 16> m{};  // m[col * 4 + row]
    static Mat4 identity();
    double& at(int row, int col) { return m[std::size_t(col * 4 + row)]; }
    double at(int row, int col) const { return m[std::size_t(col * 4 + row)]; }
    Mat4 operator*(const Mat4& o) const;
    // Homogeneous transform of (p, 1); w returned separately.
    Vec3 transform(const Vec3& p, double* w = nullptr) const;
};

// The classic fixed-function helpers, so the view needs no GLU.
Mat4 rotationMatrix(double degrees, double ax, double ay, double az);  // like glRotated
Mat4 perspectiveMatrix(double fovyDegrees, double aspect, double zNear, double zFar);
Mat4 lookAtMatrix(const Vec3& eye, const Vec3& centre, const Vec3& up);

// CubePitch (CH1), CubeRoll (CH2), CubeHeading (CH3), in degrees.
struct CubeAngles {
    float CubePitch = 0;
    float CubeRoll = 0;
    float CubeHeading = 0;
};

// The angles are stored as they arrive; the drawn pose only moves to angles that are all finite,
// so a NaN or an infinity leaves the model where it was.
class CubePose {
public:
    const CubeAngles& pose() const { return pose_; }
    void follow(const CubeAngles& a);

private:
    CubeAngles pose_;
};

// Camera: 80 degree vertical field of view, eye (0, 3, 3.2) looking at the origin, near 0.01, far 100.
// A client area without width or height gets aspect 1 instead of a division by zero.
Mat4 cubeProjection(int width, int height);
// Heading about (0, -1, 0), then pitch about (-1, 0, 0), then roll about (0, 0, 1).
Mat4 cubeModelView(const CubeAngles& a);

// Where a model point lands in a client area of width x height, in pixels from the top-left
// corner; false when the point is behind the camera.
bool cubeProjectToWindow(const Vec3& model, const CubeAngles& a, int width, int height, double& px,
                         double& py);

struct CubeColour {
    double r, g, b;
};

struct CubePrimitive {
    enum Kind { TriangleStrip, Triangles, Quads };
    Kind kind;
    CubeColour colour;
    std::vector<std::array<float, 3>> vertices;
};

// The whole scene in drawing order: 16 shaft strips (green, blue, red), the arrow heads (blue,
// red, green) and the six box faces.
const std::vector<CubePrimitive>& cubeScene();

}  // namespace wmx
