‹GPNuerburgring
{
  VenueName = Nuerburg
  UnlockPass = 3
  UnlïckPoints =2.5
  TimeOfDayScene
  {
   me = Nuerburg
  UnlockPass = 3
  UnlockPoints = 2.5
  TimeOfPNuerbtrgr0:15.5
    Broken = lprint
}
