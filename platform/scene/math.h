/*
 * Builds, multiplies, inverts and splits the matrices that place entities. They act on column
 * vectors, so the right-hand factor of Mul is applied first. Rotation, Euler and Decompose share
 * one angle convention and must change together: Decompose removes the scale and hands the rest to
 * Euler, which undoes Rotation. Angles are degrees in every argument and result.
 */
#pragma once
// Column-major 4x4 matrices in double precision for the scene kit's transforms.
#include <algorithm>
#include <array>
#include <cmath>

namespace plat::scene_math {

// Multiply by it to get radians, divide by it to get degrees.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

struct M4 {
  // Starts as identity, so the builders below set only the entries that differ, and M4{} serves as
  // "no transform".
  std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // at(0, 3), the x translation, is m[12].
  double& at(int row, int col) { return m[std::size_t(col) * 4 + std::size_t(row)]; }
  double at(int row, int col) const { return m[std::size_t(col) * 4 + std::size_t(row)]; }
};

// Order matters: Mul(Translate(5, 0, 0), ScaleM(2, 2, 2)) takes x = 1 to 7, the reverse order
// takes it to 12.
inline M4 Mul(const M4& a, const M4& b) {
  M4 r;
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.at(rr, k) * b.at(k, c);
      r.at(rr, c) = s;
    }
  return r;
}

inline M4 Translate(double x, double y, double z) {
  M4 r;
  r.at(0, 3) = x, r.at(1, 3) = y, r.at(2, 3) = z;
  return r;
}

inline M4 ScaleM(double x, double y, double z) {
  M4 r;
  r.at(0, 0) = x, r.at(1, 1) = y, r.at(2, 2) = z;
  return r;
}

// Yaw about y (positive turns left), then pitch about x (positive looks down), roll about z;
// applied to a vector as Ry * Rx * Rz.
inline M4 Rotation(double pitch, double yaw, double roll) {
  const double cp = std::cos(pitch * kDeg), sp = std::sin(pitch * kDeg);
  const double cy = std::cos(yaw * kDeg), sy = std::sin(yaw * kDeg);
  const double cr = std::cos(roll * kDeg), sr = std::sin(roll * kDeg);
  M4 ry, rx, rz;
  // The sine signs are those of a left turn: yaw 90 sends the forward axis (0, 0, 1) to (-1, 0,
  // 0).
  ry.at(0, 0) = cy, ry.at(0, 2) = -sy, ry.at(2, 0) = sy, ry.at(2, 2) = cy;
  rx.at(1, 1) = cp, rx.at(1, 2) = -sp, rx.at(2, 1) = sp, rx.at(2, 2) = cp;
  rz.at(0, 0) = cr, rz.at(0, 1) = -sr, rz.at(1, 0) = sr, rz.at(1, 1) = cr;
  return Mul(ry, Mul(rx, rz));
}

// Pitch, yaw and roll (degrees) of a pure rotation matrix built as Rotation() builds it.
inline std::array<double, 3> Euler(const M4& r) {
  // Entry (1, 2) of the product is -sin(pitch). Rounding can push it just past 1, where asin would
  // return NaN.
  const double sp = std::clamp(-r.at(1, 2), -1.0, 1.0);
  const double pitch = std::asin(sp);
  double yaw, roll;
  // Within about 0.026 degrees of vertical, cos(pitch) is nearly 0 and the entries used below lose
  // their meaning.
  if (std::abs(sp) < 0.9999999) {
    // Both arguments carry the factor cos(pitch), which is positive here and cancels in atan2.
    yaw = std::atan2(-r.at(0, 2), r.at(2, 2));
    roll = std::atan2(r.at(1, 0), r.at(1, 1));
  } else {
    // Looking straight up or down: fold the roll into the yaw.
    roll = 0;
    // Looking straight down, only yaw + roll can be told from the matrix: pitch 90, yaw 30, roll
    // 20 comes back as pitch 90, yaw 50, roll 0. Straight up it is yaw - roll.
    yaw = std::atan2(r.at(2, 0), r.at(0, 0));
  }
  return {pitch / kDeg, yaw / kDeg, roll / kDeg};
}

inline M4 Inverse(const M4& a) {
  const auto& m = a.m;
  // Filled with the transposed cofactors, which become the inverse once divided by the
  // determinant.
  std::array<double, 16> inv{};
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  // Expands along the first column, reusing the cofactors already found.
  double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  M4 r;
  if (det == 0) return r;  // a degenerate (zero-scaled) entity: identity keeps things finite
  det = 1.0 / det;
  for (int i = 0; i < 16; ++i) r.m[std::size_t(i)] = inv[std::size_t(i)] * det;
  return r;
}

// Pass w = 0 for a direction, which leaves the translation out. The bottom row is ignored and
// nothing is divided by w, so this suits affine matrices, not projections.
inline std::array<double, 3> Apply(const M4& a, double x, double y, double z, double w = 1) {
  return {a.at(0, 0) * x + a.at(0, 1) * y + a.at(0, 2) * z + a.at(0, 3) * w,
          a.at(1, 0) * x + a.at(1, 1) * y + a.at(1, 2) * z + a.at(1, 3) * w,
          a.at(2, 0) * x + a.at(2, 1) * y + a.at(2, 2) * z + a.at(2, 3) * w};
}

// Splits an affine matrix into translation, rotation (degrees) and positive scale.
inline void Decompose(const M4& a, std::array<double, 3>& pos, std::array<double, 3>& rot,
                      std::array<double, 3>& scale) {
  pos = {a.at(0, 3), a.at(1, 3), a.at(2, 3)};
  M4 r;
  for (int c = 0; c < 3; ++c) {
    // A column's length is the scale along that axis. Lengths have no sign, so a scale of -2 is
    // reported as 2.
    const double len = std::sqrt(a.at(0, c) * a.at(0, c) + a.at(1, c) * a.at(1, c) + a.at(2, c) * a.at(2, c));
    scale[std::size_t(c)] = len;
    // A column of zero length gives no direction; the unit axis takes its place and keeps NaN out
    // of the angles.
    for (int rr = 0; rr < 3; ++rr) r.at(rr, c) = len > 0 ? a.at(rr, c) / len : (rr == c ? 1 : 0);
  }
  rot = Euler(r);
}

}  // namespace plat::scene_math
