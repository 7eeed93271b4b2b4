/* Added to the linker's default script for the 32-bit module: the unwinding tables that the
   compiler runtime's objects (64-bit division, the entry's helpers) bring along are dropped.
   Nothing in the module throws or unwinds, and no start-up code registers those tables. */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame) }
}
INSERT BEFORE .eh_frame;
