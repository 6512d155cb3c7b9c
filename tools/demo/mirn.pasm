; The demo's script image: the functions the engine calls at start-up, at
; level start and every frame. The words at gp+0.. count the calls, and the
; start-up calls print a line each on the script console (start the program
; with "(show_log=1)" to see them). At level start the script sends messages
; to the level's actors and prints their answers, then plays the part's
; greeting from its quest sounds, gives the heroine her key, the level's
; quest and two Prismets; the actor "ORACLE" is handled by the function "Oracle", which
; prints each message it gets.
; Walking into either trigger a few steps out along the room's axes runs
; "Cinema", which plays the cinematic 01_01 at the room's centre; its end
; runs "CinemaEnd" (counted at gp+56).
; It also fastens the effect "SPARKLE" to the heart pickup, and every frame
; puts the heroine in the Veil look for four seconds of every sixteen.
; The top-step trigger of level 2 runs "ToLastLevel": the part ends as the
; last part of level 15 would, so the game's last level comes next.
;
; A call builds the callee's frame 32 bytes above the caller's: its
; argument words at [lp+16]..., the caller's own arguments then at [lp-16]...
; "enter 32, n" returns n instructions after itself.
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
.export Oracle 5
.export Cinema 5
.export CinemaEnd 0
.export ToLastLevel 5
.import PrintStr
.import PrintInt
.import PrintCR
.import GetActorsNum
.import GetActorByName
.import ActorSendMessage
.import CinematicPlay
.import GetFunctionPtr
.import SND_PlayQuestByName
.import Inventory_AddItem
.import EffectLoadFromFile
.import EffectSpawn
.var G_FrameTick 80
.var MainActor_TorsoRot 84
.import Game_EndLevel
.var G_LevelNum 896
.var G_LevelPartNum 900
.import Journal_AddQuest
.import Prismet_Add
.string 256 "Mirn demo script: started"
.string 320 "Init1"
.string 352 "Loading level "
.string 384 ", part "
.string 416 "Level initialised"
.string 448 "Level started"
.string 480 "Level closed"
.string 512 "Actors in the level: "
.string 560 "CRATE1"
.string 576 "CRATE1 answers contact: "
.string 608 "HEART1"
.string 624 "HEART1 answers contact: "
.string 656 "ORACLE"
.string 672 "ORACLE answers: "
.string 704 "Oracle got message "
.string 736 "Cinematic started"
.string 768 "Cinematic ended"
.string 800 "CinemaEnd"
; the cinematic's base: the room's centre
.word 832 0.0f, 0.0f, 0.0f
.string 848 "WELCOME"
.string 864 "sparkle"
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
  ; where the engine puts the current actor and its variables
  mov [[lp+16]], gp+48
  add [lp+16], 4
  mov [[lp+16]], gp+52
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
  ; the level's actors answer the script's messages
  enter 32, 3
  xcall GetActorsNum
  ret
  mov [gp+44], [lp+44]
  enter 32, 4
  mov [lp+16], gp+512
  mov [lp+20], [gp+44]
  call sayNum
  enter 32, 4
  mov [lp+16], gp+560
  xcall GetActorByName
  ret
  mov [gp+40], [lp+44]
  enter 32, 7
  mov [lp+16], [gp+40]
  mov [lp+20], 0x100
  mov [lp+24], 0xF001
  mov [lp+28], 0
  xcall ActorSendMessage
  ret
  mov [gp+44], [lp+44]
  enter 32, 4
  mov [lp+16], gp+576
  mov [lp+20], [gp+44]
  call sayNum
  enter 32, 4
  mov [lp+16], gp+608
  xcall GetActorByName
  ret
  mov [gp+40], [lp+44]
  enter 32, 7
  mov [lp+16], [gp+40]
  mov [lp+20], 0x100
  mov [lp+24], 0xF001
  mov [lp+28], 0
  xcall ActorSendMessage
  ret
  mov [gp+44], [lp+44]
  enter 32, 4
  mov [lp+16], gp+624
  mov [lp+20], [gp+44]
  call sayNum
  enter 32, 4
  mov [lp+16], gp+656
  xcall GetActorByName
  ret
  mov [gp+40], [lp+44]
  enter 32, 7
  mov [lp+16], [gp+40]
  mov [lp+20], 0x6000
  mov [lp+24], 7
  mov [lp+28], 0
  xcall ActorSendMessage
  ret
  mov [gp+44], [lp+44]
  enter 32, 4
  mov [lp+16], gp+672
  mov [lp+20], [gp+44]
  call sayNum
  ; the level's greeting, spoken over the music
  enter 32, 4
  mov [lp+16], gp+848
  xcall SND_PlayQuestByName
  ret
  ; the heroine carries the bronze key (item 0 of the demo's list)
  enter 32, 5
  mov [lp+16], 0
  mov [lp+20], 0
  xcall Inventory_AddItem
  ret
  ; sparkles over the heart: its effect file, then the effect fastened to it
  enter 32, 4
  mov [lp+16], gp+864
  xcall EffectLoadFromFile
  ret
  enter 32, 4
  mov [lp+16], gp+608
  xcall GetActorByName
  ret
  mov [gp+40], [lp+44]
  enter 32, 9
  mov [lp+16], gp+864
  mov [lp+20], 0
  mov [lp+24], 0
  mov [lp+28], 0
  mov [lp+32], -1
  mov [lp+36], [gp+40]
  xcall EffectSpawn
  ret
  ; and knows the quest of the level (its quest 1)
  enter 32, 4
  mov [lp+16], 1
  xcall Journal_AddQuest
  ret
  ; and two Prismets, of the colours of True Sight, which the level teaches
  enter 32, 4
  mov [lp+16], 3
  xcall Prismet_Add
  ret
  enter 32, 4
  mov [lp+16], 1
  xcall Prismet_Add
  ret
  ret
; The handler of the actor "ORACLE": prints the message, answers 42.
Oracle:
  enter 32, 4
  mov [lp+16], gp+704
  mov [lp+20], [lp-8]
  call sayNum
  mov [lp+12], 42
  ret
; The triggers' function {trigger, message, a, b}: on its firing message (16)
; the cinematic starts, placed at the room's centre, unturned.
Cinema:
  mov [gp+60], [lp+24]
  lne [gp+60], 16
  cmpz [gp+60]
  jnz cinemaDone
  enter 32, 4
  mov [lp+16], gp+800
  xcall GetFunctionPtr
  ret
  mov [gp+64], [lp+44]
  enter 32, 9
  mov [lp+16], 1
  mov [lp+20], 1
  mov [lp+24], -1
  mov [lp+28], gp+832
  mov [lp+32], 0.0f
  mov [lp+36], [gp+64]
  xcall CinematicPlay
  ret
  enter 32, 3
  mov [lp+16], gp+736
  call say
cinemaDone:
  ret
; The trigger's function {trigger, message, a, b}: on its firing message the
; part ends as level 15's last (the advance goes on to level 16 part 1).
ToLastLevel:
  mov [gp+60], [lp+24]
  lne [gp+60], 16
  cmpz [gp+60]
  jnz toLastDone
  mov [[gp+896]], 15
  mov [[gp+900]], 3
  enter 32, 3
  xcall Game_EndLevel
  ret
toLastDone:
  ret
CinemaEnd:
  add [gp+56], 1
  enter 32, 3
  mov [lp+16], gp+768
  call say
  ret
; say(text): one console line.
say:
  enter 32, 4
  mov [lp+16], [lp-16]
  xcall PrintStr
  ret
  enter 32, 3
  xcall PrintCR
  ret
  ret
; sayNum(text, number): one console line.
sayNum:
  enter 32, 4
  mov [lp+16], [lp-16]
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
BeginUpdate:
  add [gp+20], 1
  ; the Veil look while bits 12 and 13 of the clock are both set; its flag
  ; lies 112 bytes before her torso rotation in her control block
  mov [gp+88], [[gp+80]]
  shr [gp+88], 12
  and [gp+88], 3
  le [gp+88], 3
  mov [gp+92], [gp+84]
  sub [gp+92], 112
  mov [[gp+92]], [gp+88]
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
