// A run through the host's code for work about to be done, doing none of it.
//
// After a sleep of tens of milliseconds the host's code for a send is often
// no longer in the processor's caches, and whether it is depends on what else
// ran there meanwhile: the way from the end of a wait to the byte's departure
// then differs from one wake-up to the next by tens of microseconds, and a
// byte that finds the code warm leaves early. A wait that spins before a
// send can spend the spin going through that code without sending anything,
// so that every send finds it warm and takes the same way.
#pragma once

namespace chprg {

class Rehearsal {
 public:
  virtual ~Rehearsal() = default;

  /// Goes through the work's code without doing the work: a microsecond or
  /// two, and nothing the work does next is changed by it.
  virtual void rehearse() = 0;
};

}  // namespace chprg
