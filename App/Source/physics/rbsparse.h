// Symbolic and numeric LDLt factorisation of a constraint system's symmetric matrix in a row
// order fixed at load. The symbolic pass records, for every entry of the factor, the short list
// of earlier rows its elimination needs; each solve then walks only those lists.
#pragma once
#include <cstdint>

namespace ktrn {

// Byte row numbers and list lengths keep the lists small, and bound the system.
constexpr int kMaxSparseRows = 256;

// A pivot at or below this fraction of its assembled diagonal belongs to a redundant or
// degenerate row, which is then made inert.
constexpr double kVanishingPivot = 1e-10;

struct SparseRecord {
  uint8_t row;
  uint8_t length;
  const uint8_t *index;
};

struct SparseColumn {
  int32_t count;
  SparseRecord *records;
};

class SparseFactor {
public:
  int32_t size;
  // size + 1 entries: entry m < size holds the update records of column m (diagonal first);
  // entry size holds one record per row with that row's lower list (by symmetry also the
  // rows above it that couple with it).
  SparseColumn *columns;
  SparseRecord *records;  // the storage behind the column table
  uint8_t *indexStore;

  SparseFactor();
  ~SparseFactor();
  SparseFactor(const SparseFactor &) = delete;
  SparseFactor &operator=(const SparseFactor &) = delete;

  // Builds the lists for the pattern (non-zero where rows couple); false when n is outside
  // 1 .. kMaxSparseRows.
  bool Analyse(double *const *pattern, int n);
  // Factorises the assembled lower triangle of a in place (writing the upper triangle) and
  // overwrites b with the solution. A pivot that vanishes makes its row inert: its result is 0
  // and the other rows are solved as if it did not exist.
  // The reciprocals of the pivots (0 for an inert row) go to inverse when it is given.
  void Solve(double *const *a, double *b, int n, double *inverse = nullptr) const;
  // Overwrites b with the solution for the factor a Solve left in a, with its reciprocals.
  void SolveFactored(double *const *a, const double *inverse, double *b, int n) const;
  void Release();

private:
  // The upper triangle's pass of both solves, from the last column to the first.
  void BackSubstitute(double *const *a, double *b, int n) const;
};

}  // namespace ktrn
