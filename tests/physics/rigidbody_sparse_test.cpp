// The sparse LDLt solve and the two fixed-pattern solvers against a plain dense solve.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "physics/rbpattern.h"
#include "physics/rbsparse.h"

using namespace ktrn;

namespace {

struct Dense {
  int n;
  std::vector<double> cells;
  std::vector<double *> rows;
  explicit Dense(int size) : n(size), cells((size_t)size * size, 0.0), rows(size) {
    Bind();
  }
  Dense(const Dense &o) : n(o.n), cells(o.cells), rows(o.n) { Bind(); }
  Dense &operator=(const Dense &) = delete;
  void Bind() {
    for (int r = 0; r < n; r++) rows[r] = &cells[(size_t)r * n];
  }
  double *operator[](int r) { return rows[r]; }
};

// Gaussian elimination with partial pivoting on the full symmetric matrix.
std::vector<double> DenseSolve(Dense a, std::vector<double> b) {
  int n = a.n;
  for (int col = 0; col < n; col++) {
    int best = col;
    for (int r = col + 1; r < n; r++)
      if (std::fabs(a[r][col]) > std::fabs(a[best][col])) best = r;
    std::swap(a.rows[col], a.rows[best]);
    std::swap(b[col], b[best]);
    for (int r = col + 1; r < n; r++) {
      double f = a[r][col] / a[col][col];
      for (int c = col; c < n; c++) a[r][c] -= f * a[col][c];
      b[r] -= f * b[col];
    }
  }
  std::vector<double> x(n);
  for (int r = n - 1; r >= 0; r--) {
    double s = b[r];
    for (int c = r + 1; c < n; c++) s -= a[r][c] * x[c];
    x[r] = s / a[r][r];
  }
  return x;
}

// Random symmetric positive-definite values on the pattern (diagonally dominant).
Dense RandomSpd(const Dense &pattern, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int n = pattern.n;
  Dense a(n);
  for (int r = 0; r < n; r++)
    for (int c = 0; c < r; c++)
      if (pattern.rows[r][c] != 0.0) a[r][c] = a[c][r] = u(rng) * std::pow(10.0, 2.0 * u(rng));
  for (int r = 0; r < n; r++) {
    double sum = 0.0;
    for (int c = 0; c < n; c++)
      if (c != r) sum += std::fabs(a[r][c]);
    a[r][r] = sum + 0.1 + std::fabs(u(rng));
  }
  return a;
}

Dense LowerCopy(Dense &a) {
  Dense l(a.n);
  for (int r = 0; r < a.n; r++)
    for (int c = 0; c <= r; c++) l[r][c] = a[r][c];
  return l;
}

FixedPatternSolver *Fixed(int index) { return static_cast<FixedPatternSolver *>(GetPatternSolver(index)); }

// Pattern solver index, cleared and given the pattern's lower entries of a and the vector b.
PatternSolver *Loaded(int index, Dense &pattern, Dense &a, const std::vector<double> &b) {
  PatternSolver *ps = GetPatternSolver(index);
  ps->Clear();
  for (int r = 0; r < pattern.n; r++) {
    for (int c = 0; c <= r; c++)
      if (pattern[r][c] != 0.0) ps->Rows()[r][c] = a[r][c];
    ps->Vector()[r] = b[r];
  }
  return ps;
}

Dense Decoded(int index) {
  Dense p(Fixed(index)->Size());
  Fixed(index)->Decode(p.rows.data());
  return p;
}

int CountUpper(Dense &p) {
  int count = 0;
  for (int r = 0; r < p.n; r++)
    for (int c = r + 1; c < p.n; c++) count += p[r][c] != 0.0 ? 1 : 0;
  return count;
}

}  // namespace

TEST(RigidBodySparse, PatternCodesDecodeToTheirEntryCounts) {
  struct Case {
    int index, rows, codeEntries, upperEntries;
  };
  for (const Case &c : {Case{0, 40, 83, 780}, Case{1, 34, 107, 561}}) {
    FixedPatternSolver *s = Fixed(c.index);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Size(), c.rows);
    EXPECT_EQ(s->CodeLength(), c.codeEntries);
    // The runs cover exactly the strict upper triangle.
    int covered = s->Code()[0];
    for (int i = 1; i < s->CodeLength(); i++) covered += s->Code()[i] + 1;
    EXPECT_EQ(covered, c.upperEntries);
    Dense p = Decoded(c.index);
    EXPECT_TRUE(s->Match(p.rows.data(), c.rows));
    // Coupled entries: the odd-numbered runs counted from the first.
    int coupled = s->Code()[0];
    for (int i = 2; i < s->CodeLength(); i += 2) coupled += s->Code()[i] + 1;
    EXPECT_EQ(CountUpper(p), coupled);
    EXPECT_TRUE(s->SizeTest(c.rows));
    EXPECT_FALSE(s->SizeTest(c.rows + 1));
  }
  EXPECT_EQ(GetPatternSolver(2), nullptr);
  EXPECT_EQ(GetPatternSolver(-1), nullptr);
}

TEST(RigidBodySparse, EachSolverMatchesOnlyItsOwnPattern) {
  Dense p40 = Decoded(0), p34 = Decoded(1);
  EXPECT_EQ(ChoosePatternSolver(p40.rows.data(), 40), 0);
  // Offered the 40-row solver first, a 34-row pattern still finds its own.
  EXPECT_EQ(ChoosePatternSolver(p34.rows.data(), 34), 1);
  EXPECT_FALSE(Fixed(0)->Match(p34.rows.data(), 34));
  EXPECT_FALSE(Fixed(1)->Match(p40.rows.data(), 40));
  // One entry flipped anywhere (start, middle, the very last) and the pattern is refused.
  for (auto [index, r, c] : {std::tuple{0, 0, 1}, std::tuple{0, 17, 30}, std::tuple{0, 38, 39}, std::tuple{1, 0, 1},
                             std::tuple{1, 12, 20}, std::tuple{1, 32, 33}}) {
    Dense p = Decoded(index);
    int n = p.n;
    p[r][c] = p[c][r] = p[r][c] != 0.0 ? 0.0 : 1.0;
    EXPECT_FALSE(Fixed(index)->Match(p.rows.data(), n)) << index << " " << r << " " << c;
    EXPECT_EQ(ChoosePatternSolver(p.rows.data(), n), -1);
  }
  // Entries below the diagonal and their values do not matter, only coupled or not above it.
  Dense p = Decoded(0);
  p[39][0] = 1.0;
  p[0][1] = 2.5;
  EXPECT_TRUE(Fixed(0)->Match(p.rows.data(), 40));
}

TEST(RigidBodySparse, SparseAndPatternSolvesEqualDenseSolve) {
  std::mt19937 rng(20261214);
  std::uniform_real_distribution<double> u(-1000.0, 1000.0);
  for (int index = 0; index < 2; index++) {
    Dense pattern = Decoded(index);
    int n = pattern.n;
    SparseFactor sf;
    ASSERT_TRUE(sf.Analyse(pattern.rows.data(), n));
    for (int trial = 0; trial < 20; trial++) {
      Dense a = RandomSpd(pattern, rng);
      std::vector<double> b(n);
      for (double &v : b) v = u(rng);
      std::vector<double> expect = DenseSolve(a, b);

      Dense l = LowerCopy(a);
      std::vector<double> x = b;
      sf.Solve(l.rows.data(), x.data(), n);

      PatternSolver *ps = Loaded(index, pattern, a, b);
      ps->FactorSolve();
      for (int i = 0; i < n; i++) {
        double tol = 1e-9 * (1.0 + std::fabs(expect[i]));
        EXPECT_NEAR(x[i], expect[i], tol);
        // The same elimination in the same order: the very same bits.
        EXPECT_EQ(ps->Vector()[i], x[i]) << index << " row " << i;
      }
    }
  }
}

// A second right-hand side solved with the factor already made (both solvers) gives the very
// bits a fresh factor and solve of that side gives, and the dense solve's values.
TEST(RigidBodySparse, SolvesWithTheHeldFactorMatchAFreshSolve) {
  std::mt19937 rng(20261217);
  std::uniform_real_distribution<double> u(-1000.0, 1000.0);
  for (int index = 0; index < 2; index++) {
    Dense pattern = Decoded(index);
    const int n = pattern.n;
    SparseFactor sf;
    ASSERT_TRUE(sf.Analyse(pattern.rows.data(), n));
    for (int trial = 0; trial < 10; trial++) {
      Dense a = RandomSpd(pattern, rng);
      std::vector<double> first(n), second(n);
      for (int i = 0; i < n; i++) {
        first[i] = u(rng);
        second[i] = u(rng);
      }
      const std::vector<double> expect = DenseSolve(a, second);

      Dense fresh = LowerCopy(a);
      std::vector<double> freshResult = second;
      sf.Solve(fresh.rows.data(), freshResult.data(), n);

      Dense held = LowerCopy(a);
      std::vector<double> heldResult = first, inverse(n);
      sf.Solve(held.rows.data(), heldResult.data(), n, inverse.data());
      heldResult = second;
      sf.SolveFactored(held.rows.data(), inverse.data(), heldResult.data(), n);

      PatternSolver *ps = Loaded(index, pattern, a, first);
      ps->FactorSolve();
      for (int r = 0; r < n; r++) ps->Vector()[r] = second[r];
      ps->SolveFactored();
      for (int i = 0; i < n; i++) {
        EXPECT_NEAR(heldResult[i], expect[i], 1e-9 * (1.0 + std::fabs(expect[i])));
        EXPECT_EQ(heldResult[i], freshResult[i]) << index << " row " << i;
        EXPECT_EQ(ps->Vector()[i], freshResult[i]) << index << " row " << i;
      }
    }
  }
}

TEST(RigidBodySparse, FillInIsFoundAndDiagonalSystemsDivide) {
  // An arrow pointing the wrong way: row 0 couples with every row, so eliminating it fills all.
  const int n = 6;
  Dense pattern(n);
  for (int i = 0; i < n; i++) pattern[i][i] = pattern[0][i] = pattern[i][0] = 1.0;
  SparseFactor sf;
  ASSERT_TRUE(sf.Analyse(pattern.rows.data(), n));
  EXPECT_EQ(sf.columns[1].count, n - 1);  // column 1 reaches every later row through row 0
  std::mt19937 rng(7);
  Dense a = RandomSpd(pattern, rng);
  std::vector<double> b = {1, 2, 3, 4, 5, 6};
  std::vector<double> expect = DenseSolve(a, b);
  Dense l = LowerCopy(a);
  sf.Solve(l.rows.data(), b.data(), n);
  for (int i = 0; i < n; i++) EXPECT_NEAR(b[i], expect[i], 1e-12);

  // A diagonal system: b[i] / A[i][i] for every row, with no lists at all.
  Dense diag(4);
  for (int i = 0; i < 4; i++) diag[i][i] = 1.0;
  ASSERT_TRUE(sf.Analyse(diag.rows.data(), 4));
  for (int i = 0; i < 4; i++) EXPECT_EQ(sf.columns[i].count, 1);
  Dense d(4);
  double values[4] = {2.0, 0.5, 8.0, 3.0};
  std::vector<double> x = {1, 1, 4, 9};
  for (int i = 0; i < 4; i++) d[i][i] = values[i];
  sf.Solve(d.rows.data(), x.data(), 4);
  EXPECT_EQ(x[0], 0.5);
  EXPECT_EQ(x[1], 2.0);
  EXPECT_EQ(x[2], 0.5);
  EXPECT_EQ(x[3], 3.0);

  // Outside what byte indices hold.
  Dense big(257);
  EXPECT_FALSE(sf.Analyse(big.rows.data(), 257));
  EXPECT_FALSE(sf.Analyse(big.rows.data(), 0));
}

TEST(RigidBodySparse, VanishingPivotMakesItsRowInert) {
  // Rows 1 and 2 state the same constraint twice: the second pivot vanishes.
  const int n = 4;
  Dense pattern(n);
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) pattern[r][c] = 1.0;
  const double m[4][4] = {{4, 1, 1, 0.5}, {1, 3, 3, 1}, {1, 3, 3, 1}, {0.5, 1, 1, 5}};
  Dense a(n);
  for (int r = 0; r < n; r++)
    for (int c = 0; c <= r; c++) a[r][c] = m[r][c];
  std::vector<double> b = {1, 2, 2, 3};
  SparseFactor sf;
  ASSERT_TRUE(sf.Analyse(pattern.rows.data(), n));
  sf.Solve(a.rows.data(), b.data(), n);
  for (double v : b) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(b[2], 0.0);
  // The others solve the system without row 2.
  Dense reduced(3);
  const int keep[3] = {0, 1, 3};
  std::vector<double> rb(3);
  const double rhs[4] = {1, 2, 2, 3};
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) reduced[r][c] = m[keep[r]][keep[c]];
    rb[r] = rhs[keep[r]];
  }
  std::vector<double> expect = DenseSolve(reduced, rb);
  for (int r = 0; r < 3; r++) EXPECT_NEAR(b[keep[r]], expect[r], 1e-12);

  // A row that is zero altogether (a constraint whose bodies cannot move it) is inert too.
  Dense z(2);
  z[0][0] = 2.0;
  std::vector<double> zb = {4.0, 7.0};
  Dense zp(2);
  zp[0][0] = zp[1][1] = zp[1][0] = zp[0][1] = 1.0;
  ASSERT_TRUE(sf.Analyse(zp.rows.data(), 2));
  sf.Solve(z.rows.data(), zb.data(), 2);
  EXPECT_EQ(zb[0], 2.0);
  EXPECT_EQ(zb[1], 0.0);
}

TEST(RigidBodySparse, FixRowMakesThePatternSolverIgnoreTheRow) {
  std::mt19937 rng(99);
  Dense pattern = Decoded(1);
  const int n = 34, fixed = 16;
  Dense a = RandomSpd(pattern, rng);
  std::vector<double> b(n);
  for (int i = 0; i < n; i++) b[i] = i - 10.0;
  PatternSolver *ps = Loaded(1, pattern, a, b);
  ps->FixRow(fixed);
  ps->FactorSolve();
  EXPECT_EQ(ps->Vector()[fixed], 0.0);
  Dense reduced(n - 1);
  std::vector<double> rb(n - 1);
  for (int r = 0, rr = 0; r < n; r++) {
    if (r == fixed) continue;
    for (int c = 0, cc = 0; c < n; c++) {
      if (c == fixed) continue;
      reduced[rr][cc++] = a[r][c];
    }
    rb[rr++] = b[r];
  }
  std::vector<double> expect = DenseSolve(reduced, rb);
  for (int r = 0, rr = 0; r < n; r++) {
    if (r == fixed) continue;
    EXPECT_NEAR(ps->Vector()[r], expect[rr], 1e-9 * (1 + std::fabs(expect[rr])));
    rr++;
  }
}
