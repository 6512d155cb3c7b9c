; The demo's script image: the functions the engine calls at start-up, at
; level start and every frame. The demo level needs no logic yet; the words
; at gp+0.. count the calls, so that a developer can watch them with the
; script console.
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
  hlt
main:
  mov [gp+0], 0
  ret
Init1:
  add [gp+4], 1
  ret
Get_QuestData:
  ret
OnLevelLoad:
  add [gp+8], 1
  ret
LevelInit:
  add [gp+12], 1
  ret
OnLevelStart:
  add [gp+16], 1
  ret
BeginUpdate:
  add [gp+20], 1
  ret
EndUpdate:
  ret
LevelClose:
  ret
