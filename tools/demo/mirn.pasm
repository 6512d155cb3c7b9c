; The demo's script image: the functions the engine calls at start-up, at
; level start and every frame. The demo level needs no logic yet; the words
; at gp+0.. count the calls, and the start-up calls print a line each on the
; script console (start the program with "(show_log=1)" to see them).
;
; A host call builds the callee's frame 32 bytes above the caller's: its
; argument words at [lp+16]..., the caller's own arguments then at [lp-16]...
.entry main
.export main 0
.export Init1 1
.export Get_QuestData 1
.export OnLevelLoad 2
.export LevelInit 0
.export OnLevelStart 1
.export BeginUpdate 0
.export EndUpdate 0
.export LevelClose 2
.import PrintStr
.import PrintInt
.import PrintCR
.string 256 "Mirn demo script: started"
.string 320 "Init1"
.string 352 "Loading level "
.string 384 ", part "
.string 416 "Level initialised"
.string 448 "Level started"
.string 480 "Level closed"
  hlt
main:
  mov [gp+0], 0
  enter 32, 4
  mov [lp+16], gp+256
  xcall PrintStr
  ret
  enter 32, 3
  xcall PrintCR
  ret
  ret
Init1:
  add [gp+4], 1
  enter 32, 4
  mov [lp+16], gp+320
  xcall PrintStr
  ret
  enter 32, 3
  xcall PrintCR
  ret
  ret
Get_QuestData:
  ret
OnLevelLoad:
  add [gp+8], 1
  enter 32, 4
  mov [lp+16], gp+352
  xcall PrintStr
  ret
  enter 32, 4
  mov [lp+16], [lp-16]
  xcall PrintInt
  ret
  enter 32, 4
  mov [lp+16], gp+384
  xcall PrintStr
  ret
  enter 32, 4
  mov [lp+16], [lp-12]
  xcall PrintInt
  ret
  enter 32, 3
  xcall PrintCR
  ret
  ret
LevelInit:
  add [gp+12], 1
  enter 32, 4
  mov [lp+16], gp+416
  xcall PrintStr
  ret
  enter 32, 3
  xcall PrintCR
  ret
  ret
OnLevelStart:
  add [gp+16], 1
  enter 32, 4
  mov [lp+16], gp+448
  xcall PrintStr
  ret
  enter 32, 3
  xcall PrintCR
  ret
  ret
BeginUpdate:
  add [gp+20], 1
  ret
EndUpdate:
  ret
LevelClose:
  enter 32, 4
  mov [lp+16], gp+480
  xcall PrintStr
  ret
  enter 32, 3
  xcall PrintCR
  ret
  ret
