// Solvers fixed to the two constraint patterns of the shipped cars (40 and 34 rows). A system
// whose pattern one of them accepts uses its storage, row links and vector as its own.
#pragma once
#include <cstdint>

#include "physics/rbsparse.h"

namespace ktrn {

class PatternSolver {
public:
  virtual double *Vector() = 0;
  virtual double *Storage() = 0;
  virtual double **Rows() = 0;
  virtual bool SizeTest(int count) const = 0;
  virtual bool Match(double *const *pattern, int count) const = 0;
  virtual void FactorSolve() = 0;
  // Solves for the vector with the factor the last FactorSolve left in the storage.
  virtual void SolveFactored() = 0;
  virtual void FixRow(int i) = 0;
  virtual void Clear() = 0;
  // Zeroes the vector only, keeping the factor.
  virtual void ClearVector() = 0;
  // Counts every factorisation and every clear of the storage: a caller that saw the count
  // right after its own FactorSolve knows the factor is still its own while the count stays.
  uint64_t FactorCount() const { return factorCount; }

protected:
  uint64_t factorCount = 0;
  ~PatternSolver() = default;
};

// Table order: 0 the 40-row solver, 1 the 34-row solver; null for any other index.
PatternSolver *GetPatternSolver(int index);
// The table index of the first solver that accepts the pattern, or -1 for none.
int ChoosePatternSolver(double *const *pattern, int n);

// A pattern bound to an LDLt elimination worked out for it when the program is compiled: the
// sparse part of the elimination and the substitution are straight-line code over fixed storage
// offsets, so a solve follows no row links and no index lists; the trailing block the pattern
// couples completely is worked by short loops of fixed bounds. Every entry of the factor and of
// the solution gets exactly the operations SparseFactor::Solve gives it, in the same order
// (neighbouring entries are updated side by side), so the results match to the bit.
class FixedPatternSolver : public PatternSolver {
public:
  using Elimination = void (*)(double *cells, double *vector, double *inverse);

  double *Vector() override { return vec; }
  double *Storage() override { return cells; }
  double **Rows() override { return rows; }
  bool SizeTest(int count) const override { return count == n; }
  bool Match(double *const *pattern, int count) const override;
  void FactorSolve() override;
  void SolveFactored() override;
  void FixRow(int i) override;
  void Clear() override;
  void ClearVector() override;

  int Size() const { return n; }
  int CodeLength() const { return codeLength; }
  const uint16_t *Code() const { return code; }
  // Writes the decoded pattern (1.0 where rows couple, the diagonal included) into out.
  void Decode(double *const *out) const;

protected:
  FixedPatternSolver(int size, const uint16_t *runCode, int runCodeLength, Elimination elimination,
                     Elimination substitution, double *cellStorage, double **rowLinks, double *vectorStorage,
                     double *inverseStorage);
  ~FixedPatternSolver() = default;
  // Links the rows and clears the storage; run by the member's constructor once its storage
  // exists.
  void Setup();

private:
  int n;
  const uint16_t *code;
  int codeLength;
  Elimination eliminate;
  Elimination substitute;  // the same plan's forward and back substitution only
  double *cells;
  double **rows;
  double *vec;
  double *inverse;  // the reciprocals of the last factor's pivots (0 for an inert row)
};

class PatternSolver40 : public FixedPatternSolver {
public:
  PatternSolver40();

private:
  double cellStorage[40 * 40];
  double *rowLinks[40];
  double vectorStorage[40];
  double inverseStorage[40] = {};
};

class PatternSolver34 : public FixedPatternSolver {
public:
  PatternSolver34();

private:
  double cellStorage[34 * 34];
  double *rowLinks[34];
  double vectorStorage[34];
  double inverseStorage[34] = {};
};

}  // namespace ktrn
