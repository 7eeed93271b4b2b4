#include "encode/filter_interpreted.h"

#include "encode/vm_assembler.h"

using namespace VmAsm;

bool AssembleE8Program(bool e9, std::vector<uint8_t>* code) {
  // In: R4 block size, R6 block offset in the output. The block is filtered in place, so the
  // preset results (offset 0, length R4) stay.
  VmAssembler as;
  int loop = as.NewLabel(), hit = as.NewLabel(), negative = as.NewLabel();
  int skip = as.NewLabel(), done = as.NewLabel();
  as.Emit(VmCmp, Reg(4), Imm(0x3C000));
  as.Emit(VmJae, Label(done));  // too large (or negative): untouched
  as.Emit(VmCmp, Reg(4), Imm(5));
  as.Emit(VmJb, Label(done));  // nothing before the last four bytes
  as.Emit(VmMov, Reg(1), Reg(4));
  as.Emit(VmSub, Reg(1), Imm(4));  // R1 = last position examined + 1
  as.Emit(VmMov, Reg(0), Imm(0));  // R0 = position
  as.Bind(loop);
  as.Emit(VmCmp, Reg(0), Reg(1));
  as.Emit(VmJae, Label(done));
  as.Emit(VmMovzx, Reg(2), Mem(0));
  as.Emit(VmInc, Reg(0));
  as.Emit(VmCmp, Reg(2), Imm(0xE8));
  as.Emit(VmJz, Label(hit));
  if (e9) {
    as.Emit(VmCmp, Reg(2), Imm(0xE9));
    as.Emit(VmJz, Label(hit));
  }
  as.Emit(VmJmp, Label(loop));
  as.Bind(hit);
  as.Emit(VmMov, Reg(3), Reg(0));
  as.Emit(VmAdd, Reg(3), Reg(6));  // R3 = offset of the address
  as.Emit(VmMov, Reg(2), Mem(0));  // R2 = stored address
  as.Emit(VmTest, Reg(2), Reg(2));
  as.Emit(VmJs, Label(negative));
  as.Emit(VmCmp, Reg(2), Imm(0x1000000));
  as.Emit(VmJae, Label(skip));
  as.Emit(VmSub, Reg(2), Reg(3));
  as.Emit(VmMov, Mem(0), Reg(2));
  as.Emit(VmJmp, Label(skip));
  as.Bind(negative);
  as.Emit(VmMov, Reg(5), Reg(2));
  as.Emit(VmAdd, Reg(5), Reg(3));
  as.Emit(VmJs, Label(skip));  // address + offset still negative: untouched
  as.Emit(VmAdd, Reg(2), Imm(0x1000000));
  as.Emit(VmMov, Mem(0), Reg(2));
  as.Bind(skip);
  as.Emit(VmAdd, Reg(0), Imm(4));
  as.Emit(VmJmp, Label(loop));
  as.Bind(done);
  as.Emit(VmRet);
  return as.Finish(code);
}

bool AssembleDeltaProgram(std::vector<uint8_t>* code) {
  // In: R0 channels, R4 block size. Out: the decoded block right after the source, at R4.
  VmAssembler as;
  int channel = as.NewLabel(), inner = as.NewLabel(), nextChannel = as.NewLabel();
  int clamped = as.NewLabel(), done = as.NewLabel();
  as.Emit(VmMov, Abs(0x3C020), Reg(4));  // result offset = size
  as.Emit(VmCmp, Reg(4), Imm(0x1E000));
  as.Emit(VmJae, Label(done));
  as.Emit(VmTest, Reg(0), Reg(0));
  as.Emit(VmJs, Label(done));  // a negative channel count does nothing
  as.Emit(VmCmp, Reg(0), Reg(4));
  as.Emit(VmJbe, Label(clamped));
  as.Emit(VmMov, Reg(0), Reg(4));  // channels past the size hold one byte each
  as.Bind(clamped);
  as.Emit(VmMov, Reg(1), Imm(0));  // R1 = source index
  as.Emit(VmMov, Reg(2), Imm(0));  // R2 = channel
  as.Emit(VmMov, Reg(5), Reg(4));
  as.Emit(VmAdd, Reg(5), Reg(4));  // R5 = end of the output
  as.Bind(channel);
  as.Emit(VmCmp, Reg(2), Reg(0));
  as.Emit(VmJae, Label(done));
  as.Emit(VmMov, Reg(3), Reg(4));
  as.Emit(VmAdd, Reg(3), Reg(2));  // R3 = output position
  as.Emit(VmMov, Reg(6), Imm(0));  // R6 = previous byte
  as.Bind(inner);
  as.Emit(VmCmp, Reg(3), Reg(5));
  as.Emit(VmJae, Label(nextChannel));
  as.Emit(VmSub, Reg(6), Mem(1), true);
  as.Emit(VmInc, Reg(1));
  as.Emit(VmMov, Mem(3), Reg(6), true);
  as.Emit(VmAdd, Reg(3), Reg(0));
  as.Emit(VmJmp, Label(inner));
  as.Bind(nextChannel);
  as.Emit(VmInc, Reg(2));
  as.Emit(VmJmp, Label(channel));
  as.Bind(done);
  as.Emit(VmRet);
  return as.Finish(code);
}
