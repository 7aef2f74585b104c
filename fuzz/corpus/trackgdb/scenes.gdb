GPNuerburgring
{
  VenueName = Nuerburg
  UnlockPass = 3
  UnlockPoints = 2.5
  TimeOfDayScene
  {
    Night = 22:30:15.5
    Broken = later
    Dawn = 05
  }
}
SPNuerburgring
{
  EventName = Sprint
}
